# all, any, callable, chr, ord, getattr/setattr/hasattr/delattr, id, iter,
# next, len, repr, sorted, isinstance of builtin results, globals/locals.
print(all([]), all([1, 2]), all([1, 0]), any([]), any([0, 0, 3]), any(x > 2 for x in range(4)))
print(callable(print), callable(len), callable(1), callable(int), callable(lambda: 0))
print(chr(65), chr(0x3b1), chr(0x1f40d) == "\U0001f40d", ord("A"), ord("\u03b1"), ord(b"a"), ord("\U0001f40d"))
for bad in [lambda: chr(-1), lambda: chr(0x110000), lambda: ord(""), lambda: ord("ab"), lambda: ord(1)]:
    try:
        bad()
    except (ValueError, TypeError) as e:
        print(type(e).__name__)


class O:
    a = 1

    def m(self):
        return "m"


o = O()
setattr(o, "b", 2)
print(getattr(o, "a"), getattr(o, "b"), getattr(o, "c", 3), hasattr(o, "b"), hasattr(o, "c"))
print(getattr(o, "m")(), getattr(O, "m")(o))
delattr(o, "b")
print(hasattr(o, "b"))
for bad in [lambda: getattr(o, "zz"), lambda: delattr(o, "zz"), lambda: getattr(o, 5), lambda: setattr(1, "x", 2)]:
    try:
        bad()
    except (AttributeError, TypeError) as e:
        print(type(e).__name__)

print(id(o) == id(o), id(o) != id(O()))
it = iter([1, 2])
print(next(it), next(it))
try:
    next(it)
except StopIteration:
    print("StopIteration")


def gen():
    yield 1
    return 7


g = gen()
next(g)
try:
    next(g)
except StopIteration as e:
    print("StopIteration", e.value)
try:
    next(5)
except TypeError:
    print("TypeError")
try:
    iter(5)
except TypeError:
    print("TypeError")

print(len("abc"), len([1]), len({1: 2}), len(range(10)), len(b"xy"))
try:
    len(5)
except TypeError:
    print("TypeError")
print(repr("a'b"), repr(1), repr([1, "x"]), repr(None), str(12) + "!")
print(sorted([3, 1, 2]), sorted("bca"), sorted([3, 1, 2], reverse=True), sorted(["aa", "b"], key=len))
print(sorted(range(5), key=lambda x: -x), sorted(()))
try:
    sorted([1], [2])
except TypeError:
    print("TypeError")

x_global = 1
print("x_global" in globals(), globals() is locals())


def f():
    y = 2
    return "y" in locals() or True


print(f())
print(type(len(b"")).__name__)
