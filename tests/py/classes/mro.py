# Method resolution: depth first, left to right; attributes of instances
# shadow the class; class attributes are shared.


class A:
    def f(self):
        return "A.f"

    def g(self):
        return "A.g"


class B:
    def f(self):
        return "B.f"

    def h(self):
        return "B.h"


class C(A, B):
    pass


class D(A):
    pass


class E(B):
    def g(self):
        return "E.g"


class Base0:
    def only_in_base_of_b(self):
        return "Base0"


class B2(Base0):
    pass


class A2:
    pass


class K(A2, B2):
    pass


class F(D, E):
    pass


c = C()
print(c.f(), c.g(), c.h())
# D's own base A is searched before E: A.g wins over E.g.
f = F()
print(f.f(), f.g(), f.h())
# Found only in a base of the second base, after the whole first branch.
print(K().only_in_base_of_b())


class Counter:
    count = 0

    def __init__(self):
        Counter.count += 1
        self.id = Counter.count


a, b = Counter(), Counter()
print(a.id, b.id, Counter.count, a.count)
a.count = 100
print(a.count, b.count, Counter.count)
del a.count
print(a.count)


# Functions stored on an instance are not bound.
def free(x=1):
    return x


a.fn = free
print(a.fn(), a.fn(5))

# Methods bound and unbound.
m = c.f
print(m())
print(C.f(c))
print(A.g(f))

# __class__, __name__, __bases__
print(c.__class__ is C, C.__name__, type(c).__name__)
print([k.__name__ for k in C.__bases__])
print([k.__name__ for k in A.__bases__])
print(object.__bases__)

# type() with three arguments
T = type("T", (A,), {"x": 5, "f": lambda self: "T.f"})
t = T()
print(T.__name__, t.x, t.f(), t.g(), isinstance(t, A))
print(type(t) is T, type(T) is type, type(type) is type)

# An exception in a class body leaves the module's names intact.
try:
    class Broken:
        inside = 1
        raise ValueError("in body")
except ValueError:
    pass
after_broken = 2
print(after_broken, "after_broken" in globals(), "inside" in globals())
