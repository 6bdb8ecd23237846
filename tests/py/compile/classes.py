# Class bodies, super() without arguments, __class__, bases and keywords.
x = "global x"


class A:
    x = "class x"

    def get_x(self):
        return x

    def who(self):
        return "A"

    def cls(self):
        return __class__.__name__


class B(A):
    def who(self):
        return "B+" + super().who()

    def attr(self):
        s = super()
        return s.who()


print(A().get_x(), B().who(), B().attr(), B().cls())
print(A.__name__, A.__module__ if hasattr(A, "__module__") else "?")
bases = (A,)


class C(*bases):
    pass


print(C().who(), issubclass(C, A))


class D:
    def __init__(self, v):
        self.v = v

    def __add__(self, other):
        return D(self.v + other.v)

    @staticmethod
    def st():
        return "static"

    @classmethod
    def cm(cls):
        return cls.__name__


print((D(1) + D(2)).v, D.st(), D.cm())


class E(D):
    def __init__(self):
        super().__init__(42)


print(E().v)


def factory(n):
    class Local:
        val = n

        def get(self):
            return self.val + n

    return Local


print(factory(5)().get())
