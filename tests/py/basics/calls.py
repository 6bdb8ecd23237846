# Every call form.
def f(a, b=2, *args, c, d=4, **kw):
    return (a, b, args, c, d, sorted(kw.items()))


print(f(1, c=3))
print(f(1, 5, 6, 7, c=3, e=8))
print(f(*[1, 2, 3], c=0))
print(f(*(1,), **{"c": 9, "z": 10}))
print(f(1, *range(2, 5), c=1, **{"d": 0}))
print(f(c=1, a=2))


def v(a, *args, **kw):
    return a, args, sorted(kw.items())


print(v(1, 2, 3, x=4))
print(v(1))
print(v(*range(3)))
print(v(*"ab"))
print(v(*[x for x in range(2)], *(7, 8)))
print(v(0, **{"a1": 1}, **{"a2": 2}))


# A general iterable and a general mapping as star arguments.
def gen():
    yield 10
    yield 20


class Mapping:
    def keys(self):
        return ["p", "q"]

    def __getitem__(self, k):
        return k * 2


print(v(*gen()))
print(v(0, **Mapping()))


def kwonly(*, k):
    return k


print(kwonly(k=5))


def kwonly_default(*, k=5):
    return k


print(kwonly_default())
print(kwonly_default(k=6))


def defaults(a, b=[1], c=None):
    return a, b, c


print(defaults(0))
print(defaults(0, c=3))
print(defaults(b=2, a=1))


# Methods: bound, unbound, taken as values.
class K:
    def __init__(self, x):
        self.x = x

    def m(self, y, z=0):
        return self.x + y + z

    @staticmethod
    def s(a):
        return a * 2

    @classmethod
    def cm(cls, a):
        return cls.__name__, a


k = K(1)
print(k.m(2))
print(k.m(2, z=3))
print(k.m(*[2, 3]))
bm = k.m
print(bm(10))
print(K.m(k, 5))
print(K.s(4), k.s(4))
print(K.cm(1), k.cm(2))
print(bm == k.m, bm == K(1).m)

# Built-in functions with keywords.
print(sorted([3, 1, 2], reverse=True))
print(sorted(["bb", "a", "ccc"], key=len))
print(max([1, 5, 3]), min(4, 2, 8))
print(int("ff", 16))


# Lambdas and nested calls.
compose = lambda f, g: lambda x: f(g(x))
print(compose(lambda x: x + 1, lambda x: x * 10)(4))


# Many arguments.
def many(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9):
    return a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9


print(many(*range(10)))
print(many(0, 1, 2, 3, 4, 5, 6, 7, 8, a9=9))


# Recursion.
def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)


print(fib(15))
