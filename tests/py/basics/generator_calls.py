# Generators calling functions that raise, return lists and recurse.
def boom(n):
    if n == 0:
        raise KeyError("boom")
    return boom(n - 1)
def gen():
    for i in range(3):
        try:
            boom(i)
        except KeyError as e:
            yield ("caught", i, e.args[0])
        try:
            yield helper(i)
        finally:
            pass
def helper(i):
    return [x * i for x in range(3)]
for v in gen():
    print(v)
def g2():
    x = yield 1
    yield boom(x)
g = g2()
next(g)
try:
    g.send(2)
except KeyError as e:
    print("escaped", e.args)
print(list(g))
