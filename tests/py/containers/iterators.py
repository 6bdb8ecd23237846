# enumerate, zip, map, filter, reversed and iteration by subscription.
def run(cases):
    for name, f in cases:
        try:
            r = f()
        except Exception as e:
            r = type(e).__name__
        print(name, repr(r))


calls = []


def f2(a, b):
    calls.append((a, b))
    return a * b


class Seq:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * 10

    def __len__(self):
        return 3


class Rev:
    def __reversed__(self):
        return iter("zyx")


def gen():
    yield 1
    yield 2


run([
    ("enumerate", lambda: list(enumerate("ab"))),
    ("enumerate start", lambda: list(enumerate("ab", 5))),
    ("enumerate kw", lambda: list(enumerate("ab", start=-1))),
    ("enumerate gen", lambda: list(enumerate(gen()))),
    ("enumerate bad", lambda: enumerate(5)),
    ("zip", lambda: list(zip([1, 2, 3], "ab"))),
    ("zip none", lambda: list(zip())),
    ("zip one", lambda: list(zip(range(2)))),
    ("zip three", lambda: list(zip((1,), [2], "3"))),
    ("zip bad", lambda: zip(1)),
    ("map", lambda: list(map(abs, [-1, 2, -3]))),
    ("map two", lambda: (list(map(f2, [1, 2], [3])), calls)),
    ("map lambda", lambda: list(map(lambda x: x + 1, range(3)))),
    ("map none", lambda: map(abs)),
    ("filter", lambda: list(filter(lambda x: x % 2, range(6)))),
    ("filter none", lambda: list(filter(None, [0, 1, "", "a", [], [0]]))),
    ("reversed list", lambda: list(reversed([1, 2, 3]))),
    ("reversed str", lambda: list(reversed("abc"))),
    ("reversed tuple", lambda: list(reversed((1, 2)))),
    ("reversed range", lambda: list(reversed(range(4)))),
    ("reversed seq", lambda: list(reversed(Seq()))),
    ("reversed dunder", lambda: list(reversed(Rev()))),
    ("reversed bad", lambda: reversed(5)),
    ("getitem iter", lambda: list(Seq())),
    ("for getitem", lambda: [x for x in Seq()]),
    ("next", lambda: (lambda it: (next(it), next(it)))(iter([7, 8]))),
    ("iter exhausted", lambda: next(iter([]))),
    ("list of zip", lambda: dict(zip("ab", range(2)))["b"]),
    ("nested", lambda: list(enumerate(zip("ab", reversed("cd"))))),
    ("sum map", lambda: sum(map(len, ["a", "bb", "ccc"]))),
    ("sorted filter", lambda: sorted(filter(None, {3, 0, 1}))),
    ("str iter", lambda: list(iter("hé"))),
    ("bytes iter", lambda: list(iter(b"hi"))),
    ("dict iter", lambda: sorted(iter({1: 2, 3: 4}))),
    ("range iter", lambda: list(iter(range(2, -3, -2)))),
])
for i, (a, b) in enumerate(zip("xy", [10, 20])):
    print(i, a, b)
it = iter([1, 2, 3])
for x in it:
    print("first", x)
    break
print(list(it))
