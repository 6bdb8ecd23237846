# List, dict and set comprehensions and generator expressions.
print([x * x for x in range(6) if x % 2])
print([(a, b) for a in range(3) for b in range(a) if a + b > 1])
print(sorted({k: k * 2 for k in "abc"}.items()))
print(sorted({v % 3 for v in range(10)}))
print([[j for j in range(i)] for i in range(4)])
n = 10
print([n + i for i in range(3)])


def scoped():
    base = 100
    return [base + i for i in range(2)], list(base - j for j in range(2))


print(scoped())


class K:
    vals = [1, 2, 3]
    doubled = [v * 2 for v in vals]


print(K.doubled)
print([y for y in [1, 2, 3] if (z := y * 10) > 10], z)
it = iter([1, 2, 3])
print(list(x for x in it))
print(sum(1 for _ in range(100)), max(c for c in "hello"))
print({1: 2, 3: 4}[3], {1, 2} | {3})
matrix = [[1, 2, 3], [4, 5, 6]]
print([row[i] for i in range(3) for row in matrix])
print([x for x in (1, 2, 3) if x != 2 if x != 3])
