# Generators: iteration, send, throw, close, yield from, return values.
def gen(n):
    for i in range(n):
        yield i


print(list(gen(4)))
print(sum(gen(5)))


def ret7():
    yield 1
    return 7


g = ret7()
print(next(g))
try:
    next(g)
except StopIteration as e:
    print("StopIteration", e.value)
print(list(ret7()))


def echo():
    received = []
    while True:
        x = yield len(received)
        if x is None:
            break
        received.append(x)
    return received


g = echo()
print(g.send(None))
print(g.send("a"))
print(g.send("b"))
try:
    g.send(None)
except StopIteration as e:
    print("returned", e.value)

g = echo()
try:
    g.send(1)
except TypeError:
    print("TypeError unstarted send")


def catcher():
    while True:
        try:
            yield "ready"
        except ValueError as e:
            yield "caught " + str(e)


g = catcher()
print(next(g))
print(g.throw(ValueError("x")))
print(next(g))
print(g.throw(ValueError, ValueError("y")))


def finalizer():
    try:
        yield 1
        yield 2
    finally:
        print("finally ran")


g = finalizer()
print(next(g))
g.close()
g.close()
print("closed")

# close() on an unstarted generator runs nothing.
g = finalizer()
g.close()
print("unstarted closed")


def ignore_exit():
    try:
        yield 1
    except GeneratorExit:
        yield 2


g = ignore_exit()
next(g)
try:
    g.close()
except RuntimeError:
    print("RuntimeError ignored GeneratorExit")


def inner():
    x = yield 1
    print("inner got", x)
    yield 2
    return "inner done"


def outer():
    r = yield from inner()
    print("outer got", r)
    yield 3


g = outer()
print(next(g))
print(g.send("hello"))
print(next(g))
try:
    next(g)
except StopIteration:
    print("outer finished")

# throw() while delegating goes to the inner generator.


def inner_catch():
    try:
        yield 1
    except KeyError:
        yield "inner caught"


def outer_catch():
    yield from inner_catch()
    yield "after"


g = outer_catch()
next(g)
print(g.throw(KeyError))
print(next(g))


# close() on a delegating generator whose inner generator returns normally.
def inner_returns():
    try:
        yield 1
    except GeneratorExit:
        return


def outer_delegates():
    try:
        yield from inner_returns()
    except GeneratorExit:
        print("outer saw GeneratorExit")
        raise


g = outer_delegates()
next(g)
g.close()


# yield from a list and a range.
def flat():
    yield from [1, 2]
    yield from range(3, 5)
    yield from (x * 10 for x in range(2))


print(list(flat()))


# A generator calling next on itself.
def selfish():
    yield next(me)


me = selfish()
try:
    next(me)
except ValueError:
    print("ValueError already executing")


# StopIteration raised inside a generator becomes RuntimeError.
def stopper():
    raise StopIteration
    yield


try:
    list(stopper())
except RuntimeError:
    print("RuntimeError from StopIteration")

# Generator expressions and laziness.
log = []
ge = (log.append(i) or i for i in range(3))
print(log)
print(next(ge), log)
print(list(ge), log)


# An iterator class ends a for loop by raising StopIteration.
class Count:
    def __init__(self, n):
        self.i = 0
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.i >= self.n:
            raise StopIteration
        self.i += 1
        return self.i


print([x for x in Count(3)])
for x in Count(2):
    print("loop", x)

# StopIteration raised in a loop body propagates.
try:
    for x in range(3):
        raise StopIteration
except StopIteration:
    print("StopIteration propagated")
