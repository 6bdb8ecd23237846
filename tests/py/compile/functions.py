# Parameters, defaults, star arguments, closures, lambdas, decorators.
def f(a, b=1, *args, c, d=2, **kw):
    return a, b, args, c, d, sorted(kw.items())


print(f(1, c=3))
print(f(1, 2, 3, 4, c=5, d=6, e=7))
print(f(*[1, 2], **{"c": 9}))


def kwonly(*, k, j=4):
    return k, j


print(kwonly(k=1), kwonly(j=0, k=2))


def show(*a, **k):
    return a, sorted(k.items())


lst = [1, 2]
print(show(*lst, *lst, sep=""))
print(show(x=1, *lst))
print(show(0, *lst, 3, **{"z": 1}, y=2))
print(show(*(i for i in range(3))))


def outer():
    count = 0

    def inc():
        nonlocal count
        count += 1
        return count

    def get():
        return count

    return inc, get


inc, get = outer()
inc()
inc()
print(get())


def make_adders():
    return [lambda x, n=n: x + n for n in range(3)]


print([add(10) for add in make_adders()])
closures = []
for i in range(3):
    closures.append(lambda: i)
print([c() for c in closures])


def deep():
    v = "deep"

    def mid():
        def inner():
            return v

        return inner

    return mid()()


print(deep())


def deco(tag):
    def wrap(fn):
        def w(*a):
            return tag + str(fn(*a))

        return w

    return wrap


def twice(fn):
    return lambda *a: fn(*a) * 2


@deco("<")
@twice
def val(x):
    return x + 1


print(val(4))
sq = lambda x: x * x
print(sq(7), (lambda: "noargs")(), (lambda *a, **k: (a, k))(1, b=2))


def gen(n):
    for i in range(n):
        yield i * i
    return "done"


print(list(gen(4)))


def deleg():
    r = yield from gen(3)
    yield r


print(list(deleg()))
g = (x * 2 for x in range(4) if x != 2)
print(list(g))
print(sum(x for x in range(5)))


def counter():
    total = 0
    while True:
        v = yield total
        if v is None:
            break
        total += v


c = counter()
next(c)
print(c.send(5), c.send(6))


def defaults_eval():
    return [1]


def uses_mutable(a=defaults_eval()):
    a.append(1)
    return len(a)


print(uses_mutable(), uses_mutable())


def many(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17):
    x18 = a17 + a16
    return x18 + a0


print(many(*range(18)))


def fact(n):
    return 1 if n <= 1 else n * fact(n - 1)


print(fact(20))
print(f.__name__, (lambda: 0).__name__)
