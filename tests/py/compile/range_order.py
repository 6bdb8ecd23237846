# Expected output written by hand: a counting `for ... in range(a, b)` loop
# evaluates the end argument before the start argument (CPython evaluates
# a first), and the name `range` is not looked up.
def end():
    print("end evaluated")
    return 3


def start():
    print("start evaluated")
    return 1


for k in range(start(), end()):
    print("se", k)
range = None
for k in range(2):
    print("builtin range", k)
