# Calls that go through special methods without a Python frame (a __call__
# that is itself an instance, descriptors, operators) end in the recursion
# error, as Python calls do, never by running out of machine stack.


def deep(label, f):
    try:
        f()
        print(label, "returned")
    except RuntimeError:  # RecursionError is a RuntimeError
        print(label, "recursion error")


class A:
    pass


A.__call__ = A()
deep("__call__ instance", lambda: A()())


class B:
    pass


B.__call__ = B()
B.__getattr__ = B()
B.__add__ = B()
B.__eq__ = B()
B.__getitem__ = B()
B.__len__ = B()
deep("__getattr__ instance", lambda: B().missing)
deep("__add__ instance", lambda: B() + 1)
deep("__eq__ instance", lambda: B() == 1)
deep("__getitem__ instance", lambda: B()[0])
deep("__len__ instance", lambda: len(B()))


class D:
    pass


D.__call__ = D()
D.__get__ = D()


class Holder:
    d = D()


deep("__get__ instance", lambda: Holder().d)


class P:
    @property
    def p(self):
        return self.p


deep("property", lambda: P().p)


class G:
    def __getattr__(self, name):
        return getattr(self, name + "x")


deep("__getattr__ chain", lambda: G().a)
print("after all: still running")
