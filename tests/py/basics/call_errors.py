# Argument binding errors: the exception type of each situation.
def f(a, b=2):
    return a, b


def g(*, k):
    return k


def h(a, b, c):
    return a


def check(fn, *args, **kw):
    try:
        fn(*args, **kw)
        print("no error")
    except TypeError:
        print("TypeError")


check(f)
check(f, 1, 2, 3)
check(f, 1, a=1)
check(f, 1, c=3)
check(f, b=1)
check(g)
check(g, 1)
check(g, k=1)
check(h, c=1)
check(h, 1, 2)
check(h, 1, 2, 3, 4)
check(lambda: 0, 1)
check(lambda **kw: 0, 1)
check(lambda *a: 0, x=1)


def star_kw(**kw):
    return kw


try:
    star_kw(**{1: 2})
    print("no error")
except TypeError:
    print("TypeError")
try:
    star_kw(a=1, **{"a": 2})
    print("no error")
except TypeError:
    print("TypeError")
check(len)
check(len, [], [])
check(len, x=[])
check(5)
check("abc")
check(None)

# Calling a native method taken from its class with another type.
try:
    list.append((1,), 2)
    print("no error")
except TypeError:
    print("TypeError")

# Correct calls still work after all those errors.
print(f(1), g(k=2), h(1, 2, 3))
