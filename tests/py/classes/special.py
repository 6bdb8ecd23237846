# Special methods called through the type slots.


class V:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def __add__(self, o):
        if not isinstance(o, V):
            return NotImplemented
        return V(self.x + o.x, self.y + o.y)

    def __sub__(self, o):
        return V(self.x - o.x, self.y - o.y)

    def __mul__(self, k):
        return V(self.x * k, self.y * k)

    def __rmul__(self, k):
        return V(self.x * k * 10, self.y * k * 10)

    def __neg__(self):
        return V(-self.x, -self.y)

    def __eq__(self, o):
        return isinstance(o, V) and self.x == o.x and self.y == o.y

    def __lt__(self, o):
        return (self.x, self.y) < (o.x, o.y)

    def __repr__(self):
        return "V(%d, %d)" % (self.x, self.y)

    def __len__(self):
        return 2

    def __bool__(self):
        return self.x != 0 or self.y != 0

    def __getitem__(self, i):
        if i == 0:
            return self.x
        if i == 1:
            return self.y
        raise IndexError(i)

    def __contains__(self, v):
        return v == self.x or v == self.y


a = V(1, 2)
b = V(3, 4)
print(a + b, b - a, a * 3, 3 * a, -a)
print(a == V(1, 2), a != V(1, 2), a == b, a != b, a < b, b < a)
print(len(a), bool(a), bool(V(0, 0)), a[0], a[1])
print(2 in a, 5 in a, 5 not in a)
print(list(a))  # iteration through __getitem__
x, y = b
print(x, y)
print(str(a), repr(b), [a, b])

# __add__ returning NotImplemented lets the right operand's __radd__ answer.


class R:
    def __radd__(self, o):
        return "radd"

    def __iadd__(self, o):
        return "iadd"


print(V(1, 1) + R())
r = R()
r += 1
print(r)


# An in-place operator falls back to the plain method.
class P:
    def __init__(self, v):
        self.v = v

    def __add__(self, o):
        return P(self.v + o)


p = P(1)
q = p
p += 5
print(p.v, q.v, p is q)

try:
    V(1, 1) + 5
except TypeError:
    print("TypeError for unsupported +")


# Hashing: neither __eq__ nor __hash__ hashes by identity; __eq__ alone
# makes instances unhashable; __hash__ gives the value.
class Plain:
    pass


class EqOnly:
    def __eq__(self, o):
        return True


class Hashed:
    def __init__(self, v):
        self.v = v

    def __hash__(self):
        return self.v

    def __eq__(self, o):
        return self.v == o.v


p1 = Plain()
print(hash(p1) == hash(p1), p1 == p1, p1 == Plain())
try:
    hash(EqOnly())
except TypeError:
    print("unhashable")
d = {Hashed(1): "one"}
print(hash(Hashed(7)), d[Hashed(1)])


# __call__, __iter__/__next__, __getitem__/__setitem__/__delitem__
class Fn:
    def __call__(self, a, b=2, *rest, **kw):
        return (a, b, rest, sorted(kw.items()))


f = Fn()
print(f(1), f(1, 3, 4, k=5), callable(f), callable(p1))
try:
    p1()
except TypeError:
    print("not callable")


class Count:
    def __init__(self, n):
        self.i = 0
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.i >= self.n:
            raise StopIteration
        self.i += 1
        return self.i


print(list(Count(4)), sum(Count(10)), [x * x for x in Count(3)])
it = iter(Count(2))
print(next(it), next(it))
try:
    next(it)
except StopIteration:
    print("stop")


class Store:
    def __init__(self):
        self.log = []

    def __getitem__(self, k):
        self.log.append(("get", k))
        return k

    def __setitem__(self, k, v):
        self.log.append(("set", k, v))

    def __delitem__(self, k):
        self.log.append(("del", k))


s = Store()
s[1] = 2
print(s["a"])
del s[3]
print(s.log[:3])


# __getattr__ only for names not found otherwise.
class G:
    a = 1

    def __init__(self):
        self.b = 2

    def __getattr__(self, name):
        if name.startswith("x"):
            return "dyn_" + name
        raise AttributeError(name)


g = G()
print(g.a, g.b, g.xyz)
try:
    g.nope
except AttributeError:
    print("AttributeError")
print(hasattr(g, "xq"), hasattr(g, "q"), getattr(g, "q", "dflt"))


# __str__ versus __repr__; default print form.
class S1:
    def __str__(self):
        return "str-S1"


class S2:
    def __repr__(self):
        return "repr-S2"


print(S1(), str(S1()), S2(), str(S2()), repr(S2()), [S2()])
print("S1 object at 0x" in repr(S1()))


# __enter__/__exit__
class Ctx:
    def __enter__(self):
        print("enter")
        return "value"

    def __exit__(self, t, v, tb):
        print("exit", t.__name__ if t else None)
        return True


with Ctx() as v:
    print(v)
with Ctx():
    raise ValueError
print("after")


# __init__ must return None
class BadInit:
    def __init__(self):
        return 1


try:
    BadInit()
except TypeError:
    print("__init__ returned a value")


# __new__ returning another type skips __init__.
class N:
    def __new__(cls, v):
        if v < 0:
            return "negative"
        o = object.__new__(cls)
        o.v = v
        return o

    def __init__(self, v):
        self.init = True


n = N(3)
print(n.v, n.init, N(-1))


# Operators without a special method raise TypeError.
try:
    -Plain()
except TypeError:
    print("unary TypeError")
try:
    Plain()[0]
except TypeError:
    print("subscript TypeError")
try:
    len(Plain())
except TypeError:
    print("len TypeError")
print(bool(Plain()))


# __len__ must answer a non-negative integer.
class BadLen:
    def __init__(self, v):
        self.v = v

    def __len__(self):
        return self.v


print(len(BadLen(True)), bool(BadLen(0)), bool(BadLen(3)))
for v in ["x", -1]:
    try:
        len(BadLen(v))
    except (TypeError, ValueError):
        print("bad __len__")
