# Expectation hand-written: const() names and folding are this dialect's own.
from kivo import const

X = const(10)
_HIDDEN = const(3)
BIG = const(2 ** 70)
NAME = const('name')
print(X, _HIDDEN + 1, BIG, NAME)


def f():
    return X * 2 + _HIDDEN


print(f())
print('_HIDDEN' in globals(), 'X' in globals())

# Folding keeps Python's results, and errors stay at run time.
print(1 + 2 * 3, 7 // 2, -7 // 2, 7 % -3, 2 ** -1, 1 << 40, ~5, -(-1))
print(True or undefined_name, 0 and undefined_name, not 0, not 'x')
try:
    y = 1 / 0
except ZeroDivisionError:
    print('ZeroDivisionError at run time')
try:
    y = 1 << -1
except ValueError:
    print('ValueError at run time')
print(9 ** 2 ** 2, (1, 2) + (3,), (1,) * 2)
"docstrings and lone constants do nothing"
3.5
print('done')
