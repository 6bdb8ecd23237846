# list.sort and sorted: numbers, strings, tuples, key=, reverse=, errors.
# Only totally ordered keys are used, so stability never shows.
calls = [0]


def counted(x):
    calls[0] += 1
    return -x


cases = [
    [],
    [1],
    [2, 1],
    [3, 1, 2],
    [5, -3, 0, 12, 7, 7, -3, 1000000, -1000000],
    list(range(30)),
    list(range(30, 0, -1)),
    [x * 7919 % 101 for x in range(101)],
    ["pear", "apple", "fig", "banana", "", "apple2", "Zebra"],
    [(2, "b"), (1, "z"), (2, "a"), (1, "a")],
    [1.5, -2.25, 3.0, 0.0],
    [3, 1.5, 2, -0.5],
    [[2], [1, 5], [1]],
]
for c in cases:
    a = list(c)
    a.sort()
    print(a, sorted(c, reverse=True))

print(sorted(range(20), key=lambda v: v % 7 * 100 + v))
print(sorted(["bb", "a", "ccc"], key=len))
print(sorted(["bb", "a", "ccc"], key=len, reverse=True))
words = ["ka" + str(i % 13) for i in range(40)]
print(sorted(set(words)))
print(sorted([(w, i) for i, w in enumerate(words)])[:5])

lst = [3, 1, 2]
lst.sort(key=counted)
print(lst, calls[0] >= 3)

for bad in ([1, "a"], [None, None], [{}, {}]):
    try:
        sorted(bad)
        print("sorted")
    except TypeError:
        print("TypeError")
try:
    [1, 2].sort(lambda x: x)
except TypeError:
    print("positional key TypeError")
try:
    sorted([1, 2], key=5)
except TypeError:
    print("bad key TypeError")


class Rev:
    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        return self.v > other.v


print([r.v for r in sorted([Rev(i) for i in (4, 9, 1, 7)])])

# A key that empties the list while it is being sorted.
victim = list(range(10))


def clearing(x):
    victim.clear()
    return x


try:
    victim.sort(key=clearing)
    print("no error", victim)
except ValueError:
    print("ValueError", victim)
big = [(i * 7919) % 1009 for i in range(1009)]
big.sort()
print(big == list(range(1009)))
big.sort(reverse=True)
print(big[:3], big[-3:])
