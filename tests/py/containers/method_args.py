# Every method and operator of the built-in containers with many argument
# combinations: each call returns or raises, none may crash.
from collections import OrderedDict, deque, namedtuple
P = namedtuple("P", "a b")
vals = [None, True, 0, 1, -1, 7, -100, 2**40, -2**40, 1.5, "", "a", "é€", "a,b c", b"", b"ab", [], [1, "x"], (), (1, 2),
        {}, {1: 2}, set(), {3}, frozenset([1]), range(3), slice(1, 2), object(), len, P(1, 2)]
def objs():
    return ["abc é", b"a b\xff", [3, 1, 2], (1, "a"), {1: "x", "k": 2}, OrderedDict(a=1), {1, 2}, frozenset([1]),
            range(1, 9, 2), slice(1, 5), deque([1], 3), P(1, 2), bytearray(b"xy") if False else b"", iter([1])]
count = 0
for o in objs():
    for name in dir(o):
        if name.startswith("__") and name not in ("__getitem__", "__setitem__", "__delitem__", "__contains__"):
            continue
        for a in [()] + [(v,) for v in vals] + [(v, w) for v in vals[::3] for w in vals[::4]] + [(1, 2, 3), (None, None, None, None)]:
            for oo in objs():
                if type(oo) is not type(o):
                    continue
                try:
                    m = getattr(oo, name)
                    m(*a)
                except Exception as e:
                    pass
                count += 1
ops = ["+", "-", "*", "%", "<", "<=", "==", "!=", "|", "&", "^", "in"]
for x in vals + objs():
    for y in vals + objs():
        for op in ops:
            try:
                if op == "+": x + y
                elif op == "-": x - y
                elif op == "*": x * y if not (isinstance(y, int) and abs(y) > 100) else None
                elif op == "%": x % y
                elif op == "<": x < y
                elif op == "<=": x <= y
                elif op == "==": x == y
                elif op == "!=": x != y
                elif op == "|": x | y
                elif op == "&": x & y
                elif op == "^": x ^ y
                else: x in y
            except Exception:
                pass
            count += 1
        for f in (str, repr, hash, len, bool, list, tuple, set, frozenset, sorted, reversed, enumerate, iter, bytes, dict):
            try:
                f(x)
            except Exception:
                pass
        try:
            x[y]
        except Exception:
            pass
        try:
            "{}{!r}{:>5}".format(x, y, "z")
            "%s %r" % (x, y)
            "{:10}".format(x)
        except Exception:
            pass
print("done")
