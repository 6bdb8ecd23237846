# Expectation hand-written: OrderedDict repr, dict | with pairs, deque's
# positional maxlen and flags, and namedtuple field splitting follow this
# dialect rather than CPython.
from collections import OrderedDict, deque, namedtuple


def run(cases):
    for name, f in cases:
        try:
            r = f()
        except Exception as e:
            r = type(e).__name__
        print(name, repr(r))


def od_abc():
    return OrderedDict([("a", 1), ("b", 2), ("c", 3)])


def moved(key, last=True):
    d = od_abc()
    d.move_to_end(key, last)
    return list(d)


def readd():
    d = od_abc()
    del d["a"]
    d["a"] = 9
    return list(d.items())


def od_popitem():
    d = od_abc()
    return (d.popitem(), list(d))


def dq(flags, n):
    d = deque((), 2, flags) if flags else deque((), 2)
    for i in range(1, n + 1):
        d.append(i)
    return (len(d), d[0], d[-1], list(d))


def dq_ops():
    d = deque([1, 2, 3], 5)
    d.appendleft(0)
    d.extend([4, 5])
    a = d.pop()
    b = d.popleft()
    d[1] = 20
    return (a, b, list(d), len(d), bool(deque((), 1)))


def dq_left_full():
    d = deque([1, 2], 2)
    d.appendleft(0)
    return list(d)


def dq_left_full_flag():
    d = deque([1, 2], 2, 1)
    d.appendleft(0)


def dq_empty_pop():
    deque((), 3).pop()


def dq_del():
    d = deque([1], 3)
    del d[0]


P = namedtuple("P", "x y")
Q = namedtuple("Q", ("a", "b", "c"))


def nt_setattr():
    p = P(1, 2)
    p.x = 5


run([
    ("od repr", lambda: repr(OrderedDict(a=1))),
    ("od empty repr", lambda: repr(OrderedDict())),
    ("od order", lambda: list(od_abc())),
    ("od readd", readd),
    ("od popitem", od_popitem),
    ("move last", lambda: moved("a")),
    ("move first", lambda: moved("c", False)),
    ("move kw", lambda: (lambda d: (d.move_to_end(key="b", last=False), list(d))[1])(od_abc())),
    ("move missing", lambda: moved("z")),
    ("move plain", lambda: {"a": 1}.move_to_end("a")),
    ("od eq dict", lambda: (OrderedDict(a=1) == dict(a=1), dict(a=1) == OrderedDict(a=1))),
    ("od eq order", lambda: (OrderedDict(a=1, b=2) == OrderedDict(a=1, b=2),
                             OrderedDict(a=1, b=2) == OrderedDict(b=2, a=1))),
    ("od fromkeys", lambda: repr(OrderedDict.fromkeys("ba"))),
    ("od copy", lambda: repr(od_abc().copy())),
    ("od isinstance", lambda: isinstance(OrderedDict(), dict)),
    ("dict or pairs", lambda: sorted(({1: 2} | [(3, 4)]).items())),
    ("deque drop", lambda: dq(0, 3)),
    ("deque full", lambda: dq(1, 3)),
    ("deque ops", dq_ops),
    ("deque appendleft full", dq_left_full),
    ("deque appendleft flag", dq_left_full_flag),
    ("deque empty pop", dq_empty_pop),
    ("deque neg maxlen", lambda: deque((), -1)),
    ("deque one arg", lambda: deque(())),
    ("deque index out", lambda: deque([1], 3)[1]),
    ("deque del", dq_del),
    ("nt repr", lambda: repr(P(1, y=2))),
    ("nt fields", lambda: (P(1, 2).x, P(1, 2).y, P(1, 2)[1], len(P(1, 2)))),
    ("nt tuple ops", lambda: (P(1, 2) == (1, 2), list(P(3, 4)), tuple(P(5, 6)), P(1, 2) + (3,))),
    ("nt list fields", lambda: repr(Q(1, 2, c=3))),
    ("nt comma", lambda: namedtuple("R", "x, y")(1, 2)._fields),
    ("nt few", lambda: P(1)),
    ("nt many", lambda: P(1, 2, 3)),
    ("nt bad kw", lambda: P(1, z=2)),
    ("nt repeat kw", lambda: P(1, x=2)),
    ("nt setattr", nt_setattr),
    ("nt hash", lambda: hash(P(1, 2)) == hash(P(1, 2))),
    ("nt unpack", lambda: (lambda a, b: a + b)(*P(3, 4))),
    ("nt methods", lambda: (P(1, 2).count(1), P(1, 2).index(2), isinstance(P(1, 2), tuple))),
    ("nt hash tuple", lambda: hash(P(1, 2)) == hash((1, 2))),
    ("nt sort", lambda: sorted([P(2, 1), P(1, 2)])),
])
