# Closures and bound methods as callees: many calls, keywords, errors and
# recursion through them.
def outer():
    total = 0

    def add(x, scale=1):
        nonlocal total
        total += x * scale
        return total

    for i in range(1000):
        add(i)
    add(1, scale=10)
    add(scale=2, x=3)
    return total


print(outer())


class C:
    def __init__(self, base):
        self.base = base

    def m(self, x, *rest):
        return x + self.base + len(rest)


bm = C(1).m
s = 0
for i in range(1000):
    s = bm(s)
print(s, bm(0, 1, 2, 3), bm(x=5))


def deep():
    def inner(n):
        if n == 0:
            raise ValueError("in closure")
        return inner(n - 1)

    return inner(5)


try:
    deep()
except ValueError as e:
    print(e)


def make(n):
    def f(a, b, c, d, e, f2, g):
        return n + a + b + c + d + e + f2 + g

    return f


print(make(1)(1, 2, 3, 4, 5, 6, 7))
try:
    make(1)(1, 2)
except TypeError:
    print("TypeError")
try:
    bm()
except TypeError:
    print("TypeError bound")
