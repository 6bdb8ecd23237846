def g():
    yield from range(3)
print(sorted({1: 2, 3: 4}.items()), list(g()), "%s-%d" % ("a", 5))
