# Expectation hand-written: intersection always makes a plain set here.
a = frozenset({1}) & frozenset({1, 2})
print(type(a).__name__, sorted(a))
b = frozenset({1, 2}).intersection([2])
print(type(b).__name__, sorted(b))
