# Scopes, closures and cells.
x = 1


def read_global():
    return x


def write_global():
    global x
    x = 2


print(read_global())
write_global()
print(x)


def counter():
    n = 0

    def inc():
        nonlocal n
        n += 1
        return n

    return inc


c = counter()
print(c(), c(), c())
c2 = counter()
print(c2(), c())


# A closure over a loop variable sees its latest value: the cell is shared.
def make_funcs():
    fs = []
    for i in range(3):
        fs.append(lambda: i)
    return fs


print([f() for f in make_funcs()])


# Default values capture the value at definition time.
def make_funcs_default():
    return [lambda i=i: i for i in range(3)]


print([f() for f in make_funcs_default()])


# Nested closures through several levels.
def outer(a):
    def middle(b):
        def inner(c):
            return a + b + c

        return inner

    return middle


print(outer(1)(10)(100))


# A closed-over parameter is a cell from the start.
def param_cell(v):
    def get():
        return v

    v = v * 2
    return get


print(param_cell(21)())


# Class bodies do not form closures for methods.
y = "global y"


class C:
    y = "class y"

    def m(self):
        return y


print(C().m())


# Unbound locals.
def unbound():
    print(z)
    z = 1


try:
    unbound()
except NameError:
    print("NameError")


def delete_unbound():
    del q
    q = 1


try:
    delete_unbound()
except NameError:
    print("NameError del")


def deleted_local():
    a = 1
    del a
    return a


try:
    deleted_local()
except NameError:
    print("NameError after del")

try:
    print(undefined_name)
except NameError:
    print("NameError global")


# Comprehension scopes.
v = 10
print([v * k for k in range(3)])
print({k: k * k for k in range(3)} == {0: 0, 1: 1, 2: 4})
print(sorted({k % 2 for k in range(5)}))
print(sum(k for k in range(5)))


# Recursion through a closure.
def fact_maker():
    def fact(n):
        return 1 if n <= 1 else n * fact(n - 1)

    return fact


print(fact_maker()(10))
