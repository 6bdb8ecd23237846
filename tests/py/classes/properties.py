# property, staticmethod, classmethod and descriptors.


class Temp:
    def __init__(self):
        self._c = 0

    @property
    def c(self):
        return self._c

    @c.setter
    def c(self, v):
        if v < -273:
            raise ValueError("too cold")
        self._c = v

    @c.deleter
    def c(self):
        print("deleting")
        self._c = None

    @property
    def f(self):
        return self._c * 9 // 5 + 32


t = Temp()
t.c = 100
print(t.c, t.f)
try:
    t.c = -300
except ValueError:
    print("ValueError from setter")
print(t.c)
del t.c
print(t.c)
try:
    t.f = 5
except AttributeError:
    print("read-only property")
try:
    del t.f
except AttributeError:
    print("no deleter")
print(type(Temp.c).__name__)


# property() called directly, and a property with no getter.
class Q:
    def _get(self):
        return "got"

    x = property(_get)
    w = property(None, lambda self, v: print("set", v))


q = Q()
print(q.x)
q.w = 3
try:
    q.w
except AttributeError:
    print("unreadable")


class M:
    factor = 3

    @staticmethod
    def add(a, b):
        return a + b

    @classmethod
    def make(cls, v):
        return (cls.__name__, v * cls.factor)


class Sub(M):
    factor = 10


print(M.add(1, 2), M().add(3, 4))
print(M.make(2), M().make(2), Sub.make(2), Sub().make(2))


# A descriptor class with __get__/__set__ and __set_name__.
class Field:
    def __set_name__(self, owner, name):
        self.name = "_" + name
        print("set_name", owner.__name__, name)

    def __get__(self, obj, objtype):
        return getattr(obj, self.name, "unset")

    def __set__(self, obj, value):
        setattr(obj, self.name, value * 2)


class Rec:
    size = Field()


r = Rec()
print(r.size)
r.size = 21
print(r.size, r._size)
