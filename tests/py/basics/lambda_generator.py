# A generator made by a lambda returns the value of its body, as the
# StopIteration value, like a generator function does.
f = lambda: (yield 1)
g = f()
print(next(g))
try:
    g.send(2)
except StopIteration as e:
    print("stop", e.value)
h = lambda x: (yield x) + (yield x * 2)
g = h(5)
print(next(g), g.send(10))
try:
    g.send(20)
except StopIteration as e:
    print("stop", e.value)
def outer():
    r = yield from (lambda: (yield "inner"))()
    yield ("got", r)
g = outer()
print(next(g), g.send("sent"))
print(list((lambda: (yield 3))()))
