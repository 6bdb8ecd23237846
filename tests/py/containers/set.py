# set and frozenset: construction, every method, operators. Sets are
# unordered, so contents are shown sorted.
def run(cases):
    for name, f in cases:
        try:
            r = f()
        except Exception as e:
            r = type(e).__name__
        if isinstance(r, (set, frozenset)):
            r = (type(r).__name__, sorted(r))
        print(name, repr(r))


def mut(f):
    def g():
        s = {1, 2, 3}
        r = f(s)
        return (r, sorted(s))
    return g


def iop(op, other):
    def f(s):
        if op == "|":
            s |= other
        elif op == "&":
            s &= other
        elif op == "-":
            s -= other
        else:
            s ^= other
    return f


fs = frozenset([1, 2])
run([
    ("empty", lambda: set()),
    ("from list", lambda: set([3, 1, 3, 2])),
    ("from str", lambda: set("abca")),
    ("literal", lambda: {1, 2, 2}),
    ("two args", lambda: set([1], [2])),
    ("frozen", lambda: frozenset(range(3))),
    ("repr empty", lambda: (repr(set()), repr(frozenset()))),
    ("repr one", lambda: (repr({1}), repr(frozenset({"a"})))),
    ("len bool", lambda: (len({1, 2}), bool(set()), bool({0}))),
    ("in", lambda: (1 in {1}, 2 in {1}, 1 in fs)),
    ("in unhashable", lambda: [1] in {1}),
    ("add", mut(lambda s: s.add(4))),
    ("add dup", mut(lambda s: s.add(1))),
    ("discard", mut(lambda s: s.discard(2))),
    ("discard missing", mut(lambda s: s.discard(9))),
    ("remove", mut(lambda s: s.remove(3))),
    ("remove missing", mut(lambda s: s.remove(9))),
    ("pop", lambda: (lambda s: (s.pop(), s))({5})),
    ("pop empty", lambda: set().pop()),
    ("clear", mut(lambda s: s.clear())),
    ("copy", lambda: (lambda s: (sorted(s.copy()), s.copy() is s))({1, 2})),
    ("frozen copy", lambda: fs.copy()),
    ("union", lambda: {1}.union([2, 3])),
    ("intersection", lambda: {1, 2, 3}.intersection([2, 3, 4])),
    ("intersection self", lambda: (lambda s: s.intersection(s))({1, 2})),
    ("difference", lambda: {1, 2, 3}.difference([1], {3})),
    ("difference self", lambda: (lambda s: s.difference(s))({1, 2})),
    ("symdiff", lambda: {1, 2}.symmetric_difference([2, 3, 3])),
    ("update", mut(lambda s: s.update([4], (5, 6)))),
    ("difference_update", mut(lambda s: s.difference_update([1, 9]))),
    ("intersection_update", mut(lambda s: s.intersection_update([2, 3, 4]))),
    ("symdiff update", mut(lambda s: s.symmetric_difference_update({3, 4}))),
    ("isdisjoint", lambda: ({1, 2}.isdisjoint([3]), {1, 2}.isdisjoint([2]))),
    ("issubset", lambda: ({1}.issubset([1, 2]), {1, 3}.issubset({1}), {1}.issubset([1]))),
    ("issuperset", lambda: ({1, 2}.issuperset([1]), {1}.issuperset({1, 2}))),
    ("or", lambda: {1} | {2}),
    ("and", lambda: {1, 2} & {2, 3}),
    ("sub", lambda: {1, 2} - {2}),
    ("xor", lambda: {1, 2} ^ {2, 3}),
    ("or list", lambda: {1} | [2]),
    ("ior", mut(iop("|", {7}))),
    ("iand", mut(iop("&", {2, 3, 9}))),
    ("isub", mut(iop("-", {1}))),
    ("ixor", mut(iop("^", {3, 4}))),
    ("frozen or", lambda: frozenset({1}) | {2}),
    ("frozen sub", lambda: fs - {1}),
    ("set or frozen", lambda: {3} | fs),
    ("lt", lambda: ({1, 2} < {1, 2}, {1} < {1, 2}, {1, 2} > {1})),
    ("le ge", lambda: ({1, 2} <= {1, 2}, {1, 3} >= {1})),
    ("le list", lambda: {1} <= [1]),
    ("eq", lambda: ({1, 2} == {2, 1}, {1} == {2}, set() == frozenset(), frozenset() == set())),
    ("eq mixed", lambda: ({1, 2} == frozenset([1, 2]), frozenset([1]) == {1}, {1} == [1])),
    ("hash set", lambda: hash({1})),
    ("hash frozen", lambda: hash(frozenset([1, 2])) == hash(frozenset([2, 1]))),
    ("frozen key", lambda: {frozenset([1]): "x"}[frozenset([1])]),
    ("iter", lambda: sorted(x * 2 for x in {1, 2, 3})),
    ("strings", lambda: sorted({"b", "a", "a" + "b", "ab"})),
    ("frozen add", lambda: fs.add(3)),
])

s = set()
for i in range(300):
    s.add(i % 97)
print(len(s), sum(s))
for i in range(0, 97, 3):
    s.discard(i)
print(len(s), sum(s), 3 in s, 4 in s)
a = set("abcdef")
b = set("defghi")
print(sorted(a & b), sorted(a | b), sorted(a - b), sorted(a ^ b))
