# The with statement: enter, exit, suppression, break, continue, return.
class CM:
    def __init__(self, name, suppress=False):
        self.name = name
        self.suppress = suppress

    def __enter__(self):
        print("enter", self.name)
        return self

    def __exit__(self, t, v, tb):
        print("exit", self.name, t.__name__ if t else None)
        return self.suppress


with CM("a") as c:
    print("body", c.name)

with CM("b", suppress=True):
    raise ValueError("swallowed")
print("after suppressed")

try:
    with CM("c"):
        raise IndexError("passes")
except IndexError as e:
    print("caught", e)

for i in range(3):
    with CM("loop%d" % i):
        if i == 1:
            break
print("after break")

for i in range(2):
    with CM("cont%d" % i):
        continue
print("after continue")


def ret():
    with CM("ret"):
        return "returned"


print(ret())


def ret_nested():
    with CM("outer"):
        with CM("inner"):
            return "nested"


print(ret_nested())

with CM("x") as x, CM("y") as y:
    print("two", x.name, y.name)


# __exit__ raising replaces the exception.
class Bad:
    def __enter__(self):
        return self

    def __exit__(self, *a):
        raise TypeError("from exit")


try:
    with Bad():
        raise ValueError
except TypeError as e:
    print("exit raised", e)

# Missing __enter__/__exit__.
try:
    with 5:
        pass
except (AttributeError, TypeError):
    print("not a context manager")


# with inside a generator.
def gen():
    with CM("gen"):
        yield 1
        yield 2


for v in gen():
    print("gen value", v)

# Break out of a for loop inside with: __exit__ once, iterator popped.
with CM("w"):
    for i in range(10):
        if i == 2:
            break
    print("i", i)
