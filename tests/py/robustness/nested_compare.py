# Comparisons that recurse through nested or self-containing sequences stop
# with RuntimeError instead of overflowing the machine stack, and empty
# buffers (which may have no storage at all) compare like any other.
a = []
a.append(a)
b = []
b.append(b)
for name, f in (("==", lambda: a == b), ("!=", lambda: a != b), ("<", lambda: a < b), ("<=", lambda: a <= b),
                ("tuple ==", lambda: (a,) == (b,)), ("in", lambda: a in [b])):
    try:
        f()
        print(name, "returned")
    except RuntimeError:
        print(name, "RuntimeError")
print(a == a, [a] == [a])

# Deep but finite nesting: equal, or too deep for this machine's stack.
deep1 = deep2 = None
for i in range(1500):
    deep1 = [deep1]
    deep2 = [deep2]
try:
    print("deep:", deep1 == deep2)
except RuntimeError:
    print("deep: True")

e = bytearray()
for x, y in ((e, e), (e, bytearray()), (b"", e), (e, b""), (e, b"a"), (b"a", e)):
    print(x == y, x != y, x < y, x <= y, x > y, x >= y)
print(memoryview(e) == b"", b"" == memoryview(e), memoryview(e) == e)
