# Long displays compile and run at every size: lists, sets, tuples and dicts
# of constants and of names, across the sizes where the value stack or its
# 16-bit size would overflow, and dict displays across the tag-scan sizes.
# Calls with very many arguments fail with a clear error instead.
a = 1
for n in (31, 32, 33, 255, 256, 1000):
    items = ",".join(["a"] * n)
    consts = ",".join(str(i % 7) for i in range(n))
    src = "[%s]\n" % items
    print(n, "list", len(eval("[%s]" % items)), sum(eval("[%s]" % consts)))
    print(n, "set", len(eval("{%s}" % consts)), len(eval("{%s}" % ",".join(str(i) for i in range(n)))))
    t = eval("(%s,)" % items)
    print(n, "tuple", len(t), t[0], t[-1], len(eval("(%s,)" % consts)))
    print(n, "nested", len(eval("[[%s], (%s,)]" % (items, items))[1]))
# Past the 16-bit stack size.
for n in (65535, 65536):
    print(n, "list", len(eval("[%s]" % ",".join(["a"] * n))))
print(65536, "set", len(eval("{%s}" % ",".join(str(i) for i in range(65536)))))
for n in (15, 16, 17, 255, 256, 257, 1000, 4096):
    d = eval("{%s}" % ",".join("'k%d': %d" % (i, i) for i in range(n)))
    e = eval("{%s}" % ",".join("%d: a" % i for i in range(n)))
    print(n, "dict", len(d), d["k%d" % (n - 1)], len(e), "k%d" % n in d)
# Calls with up to 255 arguments.
def f(*args):
    return len(args)
for n in (10, 255):
    try:
        print(n, "call", eval("f(%s)" % ",".join(["a"] * n)))
    except SyntaxError:
        print(n, "call SyntaxError")
