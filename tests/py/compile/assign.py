# Assignment forms: chained, unpacking, starred, swaps, augmented, deletes.
a = b = c = [1]
print(a is b, b is c)
x, y = 1, 2
x, y = y, x
print(x, y)
(p, q), r = (3, 4), 5
print(p, q, r)
[s, t] = "st"
print(s, t)
first, *rest = range(5)
print(first, rest)
*init, last = [1, 2, 3]
print(init, last)
m, *mid, n = 1, 2
print(m, mid, n)
h, = [9]
print(h)


class O:
    pass


o = O()
o.v = 1
o.v += 5
d = {"k": 1}
d["k"] *= 7
lst = [1, 2, 3]
lst[1] <<= 3
lst[-1] -= 10
print(o.v, d["k"], lst)
i = 10
i //= 3
i **= 2
i %= 5
i |= 8
i ^= 3
i &= 14
i >>= 1
print(i)
o.w, lst[0] = "w", 100
print(o.w, lst)
z: int = 4
annot_only: int
print(z)
del lst[0], o.w
print(lst, hasattr(o, "w"))
del (x), [y]
try:
    print(x)
except NameError:
    print("x deleted")
if (w := 3) > 2:
    print("walrus", w)
print([(yy := k * 2) for k in range(3)], yy)
g = 5


def f():
    global g
    g += 1
    return g


print(f(), g)
