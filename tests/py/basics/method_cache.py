# Methods looked up again after classes change: patching, shadowing in a
# subclass, deleting, instance attributes over methods.
class Base:
    def who(self):
        return "base"


class Sub(Base):
    pass


s = Sub()


def call_many(obj):
    return [obj.who() for i in range(3)]


print(call_many(s))
Sub.who = lambda self: "sub patched"
print(call_many(s))
del Sub.who
print(call_many(s))
Base.who = lambda self: "base patched"
print(call_many(s))
setattr(Base, "who", lambda self: "via setattr")
print(call_many(s))
s.who = lambda: "instance"
print(call_many(s))
del s.who
print(call_many(s))


# Many classes created in a loop: each one's methods are its own.
def make(value):
    class K:
        def tag(self):
            return value

    return K()


print([make(i).tag() for i in range(10)])

# Native methods keep working alongside.
lst = []
for i in range(5):
    lst.append(i)
print(lst, "a,b".split(","), {"k": 1}.get("k"))


class WithGetattr:
    def __getattr__(self, name):
        return lambda: "dynamic " + name

    def real(self):
        return "real"


w = WithGetattr()
print(w.real(), w.other(), w.real())
