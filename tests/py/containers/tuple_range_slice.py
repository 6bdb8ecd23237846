# tuple, range and slice objects.
def run(cases):
    for name, f in cases:
        try:
            r = f()
        except Exception as e:
            r = type(e).__name__
        print(name, repr(r))


t = (1, 2, 3)
run([
    ("empty", lambda: tuple()),
    ("one", lambda: (1,)),
    ("repr one", lambda: repr((1,))),
    ("from list", lambda: tuple([1, 2])),
    ("from gen", lambda: tuple(x * 2 for x in range(6))),
    ("from str", lambda: tuple("ab")),
    ("same", lambda: tuple(t) is t),
    ("from int", lambda: tuple(1)),
    ("index", lambda: t[-1]),
    ("index out", lambda: t[3]),
    ("slice", lambda: t[1:]),
    ("concat", lambda: t + (4,)),
    ("concat list", lambda: t + [4]),
    ("repeat", lambda: (0,) * 3),
    ("repeat zero", lambda: t * 0),
    ("lt", lambda: ((1, 2) < (1, 3), (1, 2) < (1, 2, 0), (2,) > (1, 9))),
    ("le ge", lambda: ((1, 2) <= (1, 2), (1, 2) >= (1, 3))),
    ("eq", lambda: ((1, "a") == (1, "a"), (1,) == [1])),
    ("lt mixed", lambda: (1, "a") < (1, 2)),
    ("in", lambda: (2 in t, 9 in t)),
    ("count index", lambda: ((1, 2, 1).count(1), (1, 2, 1).index(2))),
    ("index missing", lambda: t.index(9)),
    ("hash eq", lambda: hash((1, "a", (2,))) == hash((1, "a", (2,)))),
    ("hash order", lambda: hash((1, 2)) != hash((2, 1))),
    ("hash unhashable", lambda: hash((1, [2]))),
    ("dict key", lambda: {(1, 2): "x"}[(1, 2)]),
    ("no store", lambda: t.__setitem__),
    ("nested", lambda: ((1, (2, (3,))), ())),
    ("range list", lambda: list(range(5))),
    ("range args", lambda: list(range(2, 11, 3))),
    ("range neg", lambda: list(range(10, 0, -3))),
    ("range len", lambda: (len(range(10, 0, -3)), len(range(0)), len(range(5, 1)))),
    ("range index", lambda: (range(5)[-1], range(0, 10, 3)[2])),
    ("range index out", lambda: range(3)[3]),
    ("range slice", lambda: range(0, 10, 3)[1:3]),
    ("range slice rev", lambda: range(5)[::-1]),
    ("range zero step", lambda: range(1, 2, 0)),
    ("range repr", lambda: (repr(range(3)), repr(range(1, 9, 2)))),
    ("range attrs", lambda: (range(1, 9, 2).start, range(1, 9, 2).stop, range(1, 9, 2).step)),
    ("range bool", lambda: (bool(range(0)), bool(range(1)))),
    ("range float", lambda: range(1.5)),
    ("range in", lambda: (3 in range(5), 7 in range(5))),
    ("slice indices", lambda: slice(None, None, -1).indices(5)),
    ("slice indices 2", lambda: slice(1, 100).indices(5)),
    ("slice indices 3", lambda: slice(-100, -2, 2).indices(5)),
    ("slice repr", lambda: repr(slice(1, None, 2))),
    ("slice repr 1", lambda: repr(slice(5))),
    ("slice attrs", lambda: (slice(1, 2, 3).start, slice(1, 2, 3).stop, slice(1, 2, 3).step)),
    ("slice hash", lambda: hash(slice(1))),
    ("slice zero", lambda: slice(0, 1, 0).indices(3)),
    ("slice obj", lambda: [0, 1, 2, 3][slice(1, 3)]),
])
