# Small-integer arithmetic at the edges of the small range, and dispatch.
print((-2**30) // -1, divmod(-2**30, -1))
print(-(-2**30))
print(1 << 30, 1 << 31, 1 << 100, -1 << 40)
try:
    1 << -1
except ValueError:
    print("ValueError shift")
print(-8 >> 100, 8 >> 2, -9 >> 1)
print(7 // -2, 7 % -2, -7 // 2, -7 % 2)
print(2 ** -1, 3 ** 40, 2 ** 0, (-3) ** 3)
print(2 ** 30 - 1 + 1, (2 ** 30) * 2)
print(0x3fffffff + 1, -0x40000000 - 1)
print(12345 * 67890, 46341 * 46341)
try:
    1 // 0
except ZeroDivisionError:
    print("ZeroDivisionError //")
try:
    1 % 0
except ZeroDivisionError:
    print("ZeroDivisionError %")
try:
    divmod(1, 0)
except ZeroDivisionError:
    print("ZeroDivisionError divmod")
try:
    1 / 0
except ZeroDivisionError:
    print("ZeroDivisionError /")
print(7 / 2, 1 / 4)
print(~5, -5, +5, not 5, not 0)
print(5 & 3, 5 | 3, 5 ^ 3)
print(1 < 2 < 3, 1 < 2 > 3, 3 >= 3, 2 != 2, 2 == 2.0)
try:
    1 in 2
except TypeError:
    print("TypeError in")
print(3 in [1, 2, 3], 4 not in [1, 2, 3], "a" in "abc")


class Container:
    def __iter__(self):
        return iter([1, 2, 3])


print(2 in Container(), 5 in Container())


class Num:
    def __init__(self, v):
        self.v = v

    def __add__(self, o):
        return Num(self.v + (o.v if isinstance(o, Num) else o))

    def __radd__(self, o):
        return Num(o + self.v)

    def __lt__(self, o):
        return self.v < o.v


n = Num(1)
n += 5
print(n.v)
print((1 + Num(2)).v, (Num(2) + 1).v)
print(Num(1) < Num(2))
try:
    Num(1) - 1
except TypeError:
    print("TypeError sub")
try:
    "a" + 1
except TypeError:
    print("TypeError str+int")
print("ab" * 3, [0] * 3, 3 * (1,))
print(None is None, None is not None)

# Chained comparisons evaluate once.
calls = []


def val(x):
    calls.append(x)
    return x


print(val(1) < val(2) < val(3), calls)
