# dict: construction, lookup, every method, views, operators. Plain dicts
# are unordered here, so contents are shown sorted.
def run(cases):
    for name, f in cases:
        try:
            r = f()
        except Exception as e:
            r = type(e).__name__
        print(name, repr(r))


def items(d):
    return sorted(d.items())


def mut(f):
    def g():
        d = {"a": 1, "b": 2}
        r = f(d)
        return (r, items(d))
    return g


def setitem(k, v):
    def f(d):
        d[k] = v
    return f


def delitem(k):
    def f(d):
        del d[k]
    return f


def ior(v):
    def f(d):
        d |= v
    return f


run([
    ("empty", lambda: items(dict())),
    ("kw", lambda: items(dict(a=1, b=2))),
    ("pairs", lambda: items(dict([("a", 1), ("b", 2)]))),
    ("pairs and kw", lambda: items(dict([("a", 1)], b=2))),
    ("from dict", lambda: items(dict({1: 2}))),
    ("bad pairs", lambda: dict([("a", 1, 2)])),
    ("bad item", lambda: dict([1])),
    ("two args", lambda: dict({}, {})),
    ("from str pairs", lambda: items(dict(["ab", "cd"]))),
    ("getitem", lambda: {"a": 1}["a"]),
    ("getitem missing", lambda: {"a": 1}["b"]),
    ("int keys", lambda: items({1: "a", -5: "b", 2 ** 40: "c"})),
    ("tuple keys", lambda: {(1, 2): 3}[(1, 2)]),
    ("heap str key", lambda: {"ab" + "c": 1}["abc"]),
    ("bool int key", lambda: {1: "one"}[True]),
    ("unhashable key", lambda: {[1]: 2}),
    ("store", mut(setitem("c", 3))),
    ("overwrite", mut(setitem("a", 9))),
    ("delete", mut(delitem("a"))),
    ("delete missing", mut(delitem("z"))),
    ("get", lambda: ({"a": 1}.get("a"), {"a": 1}.get("b"), {"a": 1}.get("b", 5))),
    ("pop", mut(lambda d: d.pop("a"))),
    ("pop default", mut(lambda d: d.pop("z", 0))),
    ("pop missing", mut(lambda d: d.pop("z"))),
    ("setdefault new", mut(lambda d: d.setdefault("c", []))),
    ("setdefault old", mut(lambda d: d.setdefault("a", 7))),
    ("setdefault none", mut(lambda d: d.setdefault("n"))),
    ("popitem", lambda: (lambda d: (d.popitem(), d))({"k": 1})),
    ("popitem empty", lambda: {}.popitem()),
    ("update dict", mut(lambda d: d.update({"b": 3, "c": 4}))),
    ("update pairs", mut(lambda d: d.update([("x", 0)]))),
    ("update kw", mut(lambda d: d.update(y=5))),
    ("update both", mut(lambda d: d.update({"p": 1}, q=2))),
    ("update self", mut(lambda d: d.update(d))),
    ("update bad", mut(lambda d: d.update([(1, 2, 3)]))),
    ("update two", mut(lambda d: d.update({}, {}))),
    ("clear", mut(lambda d: d.clear())),
    ("copy", lambda: (lambda d: (items(d.copy()), d.copy() is d))({"a": 1})),
    ("fromkeys", lambda: items(dict.fromkeys(["a", "b"]))),
    ("fromkeys value", lambda: items(dict.fromkeys(range(3), 0))),
    ("keys", lambda: sorted({"a": 1, "b": 2}.keys())),
    ("values", lambda: sorted({"a": 1, "b": 2}.values())),
    ("items view", lambda: sorted({"a": 1, "b": 2}.items())),
    ("view len", lambda: (len({"a": 1}.keys()), len({}.values()), bool({}.items()))),
    ("keys in", lambda: ("a" in {"a": 1}.keys(), "z" in {"a": 1}.keys())),
    ("items in", lambda: (("a", 1) in {"a": 1}.items())),
    ("values in", lambda: (1 in {"a": 1}.values())),
    ("repr empty view", lambda: repr({}.keys())),
    ("repr one", lambda: (repr({"a": 1}), repr({1: [2]}), str({"k": "v"}))),
    ("repr views", lambda: (repr({"a": 1}.keys()), repr({"a": 1}.values()), repr({"a": 1}.items()))),
    ("in", lambda: ("a" in {"a": 1}, "b" in {"a": 1})),
    ("len", lambda: (len({}), len({1: 1, 2: 2}))),
    ("eq", lambda: (dict(a=1, b=2) == dict(b=2, a=1), {1: 2} == {1: 3}, {1: 2} == {1: 2, 3: 4})),
    ("eq other", lambda: ({} == [], {1: 2} != {1: 2})),
    ("or", lambda: items({1: 2} | {3: 4})),
    ("ior", mut(ior({"z": 0}))),
    ("lt", lambda: {} < {}),
    ("hash", lambda: hash({})),
    ("hash keys", lambda: hash({}.keys())),
    ("iter", lambda: sorted(iter({"x": 1, "y": 2}))),
    ("list", lambda: sorted(list({3: 0, 1: 0}))),
])

d = {}
for i in range(200):
    d[i] = i * i
for i in range(0, 200, 2):
    del d[i]
print(len(d), sum(d.values()), sum(d), d[199])
for i in range(100):
    d[str(i)] = i
print(len(d), d["42"], "99" in d, "100" in d)
counts = {}
for w in "the cat and the dog and the bird".split():
    counts[w] = counts.get(w, 0) + 1
print(sorted(counts.items()))
print(sorted(k for k, v in counts.items() if v > 1))
