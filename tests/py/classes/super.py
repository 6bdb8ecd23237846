# super() with and without arguments, cooperative __init__, and super in
# class methods.


class A:
    def __init__(self, x):
        self.x = x
        print("A.__init__", x)

    def who(self):
        return "A"

    def chain(self):
        return ["A"]


class B(A):
    def __init__(self, x, y):
        super().__init__(x)
        self.y = y
        print("B.__init__", y)

    def who(self):
        return "B>" + super().who()

    def chain(self):
        return ["B"] + super().chain()


class C(B):
    def who(self):
        return "C>" + super(C, self).who()

    def chain(self):
        return ["C"] + super().chain()


c = C(1, 2)
print(c.x, c.y, c.who(), c.chain())
print(super(B, c).who())


class Left(A):
    def chain(self):
        return ["Left"] + super().chain()


class Right(A):
    def chain(self):
        return ["Right"] + super().chain()


class Both(Left, Right):
    def __init__(self):
        pass

    def chain(self):
        return ["Both"] + super().chain()


print(Both().chain()[0:2])


# super().__init__() reaching object.
class Plain:
    def __init__(self):
        super().__init__()
        self.ok = True


print(Plain().ok)


class K:
    @classmethod
    def make(cls):
        return cls.__name__


class K2(K):
    @classmethod
    def make(cls):
        return "K2>" + super().make()


print(K2.make(), K2().make())


class WithProp:
    @property
    def p(self):
        return "base-p"


class WithProp2(WithProp):
    @property
    def p(self):
        return "derived>" + super().p


print(WithProp2().p)

try:
    super(int, "x")
except TypeError:
    print("bad super")
