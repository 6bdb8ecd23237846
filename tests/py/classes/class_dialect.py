# Expected output written by hand: a descriptor added to an already
# subclassed class is refused here, and an instance's __dict__ is a
# read-only snapshot, and a native base is built from the constructor
# arguments even when __init__ skips super().__init__(), unlike CPython.


# Adding a property to a class after creation works before it is
# subclassed; later instances see it.
class Late:
    pass


Late.p = property(lambda self: "late")
print(Late().p)


class Base:
    pass


class Derived(Base):
    pass


try:
    Base.p = property(lambda self: 1)
except AttributeError:
    print("already subclassed")

# Plain class attributes can still be added to a subclassed class.
Base.plain = 5
print(Derived().plain)

# __dict__ of an instance is a snapshot and read-only.
class D2:
    def __init__(self):
        self.a = 1


d2 = D2()
snap = d2.__dict__
d2.b = 2
print(snap, "b" in snap)
try:
    snap["z"] = 1
except (TypeError, AttributeError):
    print("read-only dict")
print(sorted(D2().__dict__.items()))


# Two native bases cannot be combined.
try:
    class X(int, str):
        pass
except TypeError:
    print("layout conflict")

# Printing an instance without __str__/__repr__ names the class only.
class Bare:
    pass


print(repr(Bare())[:18])


# No super().__init__(): the native part is still built from the
# constructor's arguments.
class D(dict):
    def __init__(self, *args, **kw):
        self.extra = "x"


d = D(a=1)
d["b"] = 2
print(sorted(d.items()), d.extra, d.get("a"), len(d))
