# Sequence unpacking in assignments and loops.
a, b = 1, 2
print(a, b)
a, b = b, a
print(a, b)
a, b, c = [1, 2, 3]
print(a, b, c)
a, b = "xy"
print(a, b)
(a, b), c = (1, 2), 3
print(a, b, c)
a, *b, c = range(5)
print(a, b, c)
*a, b = [1, 2, 3]
print(a, b)
a, *b = (1,)
print(a, b)
a, *b, c = 1, 2
print(a, b, c)
first, *rest = "hello"
print(first, rest)
a, *b, c = iter([1, 2, 3, 4])
print(a, b, c)
a, b = {1: 2, 3: 4}.keys() if False else (5, 6)
print(a, b)

for x, y in [(1, 2), (3, 4)]:
    print(x + y)
for i, (k, v) in enumerate([("a", 1), ("b", 2)]):
    print(i, k, v)
for a, *b in [[1, 2, 3], [4]]:
    print(a, b)


def gen():
    yield 1
    yield 2


x, y = gen()
print(x, y)

for bad in [[1, 2, 3], [1], 5]:
    try:
        a, b = bad
    except ValueError:
        print("ValueError", bad)
    except TypeError:
        print("TypeError", bad)

try:
    a, b, *c = [1]
except ValueError:
    print("ValueError star")

try:
    a, b = gen2 = (i for i in range(3))
except ValueError:
    print("ValueError generator")

# Swap through attributes and subscripts.
lst = [1, 2, 3]
lst[0], lst[2] = lst[2], lst[0]
print(lst)


class P:
    pass


p = P()
p.x, p.y = 1, 2
print(p.x, p.y)

# Nested starred targets in loops and comprehensions.
print([a + b for a, b in zip([1, 2], [10, 20])])
print([(h, t) for h, *t in ["abc", "de"]])
