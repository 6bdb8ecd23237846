# Every operator reaches its special method; reflected forms answer when
# the left operand cannot; unary and conversion methods.


class Op:
    def __init__(self, name):
        self.name = name


binary = ["add", "sub", "mul", "floordiv", "truediv", "mod", "pow", "or", "and", "xor", "lshift", "rshift",
          "lt", "le", "gt", "ge", "eq", "ne"]


def make(name, reflected):
    def f(self, other):
        return (name, reflected, other)
    return f


for n in binary:
    setattr(Op, "__%s__" % n, make(n, False))
    if n not in ("lt", "le", "gt", "ge", "eq", "ne"):
        setattr(Op, "__r%s__" % n, make(n, True))

o = Op("o")
print(o + 1, o - 1, o * 1, o // 1, o / 1, o % 1, o ** 1)
print(o | 1, o & 1, o ^ 1, o << 1, o >> 1)
print(o < 1, o <= 1, o > 1, o >= 1, o == 1, o != 1)
print(1 + o, 1 - o, 2 * o, 1 // o, 1 / o, 1 % o, 1 ** o)
print(1 | o, 1 & o, 1 ^ o, 1 << o, 1 >> o)
print(divmod(o, 3) if hasattr(o, "__divmod__") else "no divmod")


class U:
    def __pos__(self):
        return "pos"

    def __neg__(self):
        return "neg"

    def __invert__(self):
        return "inv"

    def __abs__(self):
        return "abs"

    def __int__(self):
        return 42

    def __float__(self):
        return 2.5

    def __divmod__(self, o):
        return ("divmod", o)


u = U()
print(+u, -u, ~u, abs(u), int(u), float(u), divmod(u, 7))


class Acc:
    def __init__(self):
        self.v = []

    def __iadd__(self, o):
        self.v.append(o)
        return self

    def __isub__(self, o):
        self.v.append(-o)
        return self


a = Acc()
b = a
a += 1
a -= 2
print(a is b, a.v)


class Cmp:
    def __init__(self, v):
        self.v = v

    def __lt__(self, o):
        return self.v < o.v

    def __gt__(self, o):
        return self.v > o.v

    def __repr__(self):
        return "C%d" % self.v


print(sorted([Cmp(3), Cmp(1), Cmp(2)]), max([Cmp(3), Cmp(5)]), min(Cmp(3), Cmp(5)))


# Orderings a class lacks are answered by the other operand's mirror.
class OnlyLt:
    def __init__(self, v):
        self.v = v

    def __lt__(self, o):
        return self.v < o.v


class GtRefuses:
    def __init__(self, v):
        self.v = v

    def __gt__(self, o):
        return NotImplemented


a, b = OnlyLt(1), OnlyLt(2)
print(a < b, b > a, a > b, max([a, b]).v, min([b, a]).v)
print(GtRefuses(5) > OnlyLt(9), OnlyLt(9) < GtRefuses(5))
try:
    a <= b
except TypeError:
    print("no <= either way")
