# Globals and built-ins: a global defined, changed or deleted after a
# function has already looked the name up is seen at once.
def use():
    return len([1, 2])


print(use())


def len(x):
    return 42


print(use())
del len
print(use())

import builtins

builtins.len = lambda x: -1
print(use())


def g():
    global abs
    abs = lambda x: "mine"


print(abs(-3))
g()
print(abs(-3))
del abs
print(abs(-3))

counter = 0


def bump():
    global counter
    counter += 1


for i in range(100):
    bump()
print(counter)
globals()["counter"] = 7
bump()
print(counter)
try:
    del counter
    print(counter)
except NameError:
    print("NameError")
