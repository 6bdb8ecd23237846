# Expected output hand-written: every way of filling the board's heap ends in
# MemoryError (or RuntimeError for recursion) and the interpreter is usable
# afterwards.
def fill(make):
    keep = []
    try:
        while True:
            keep.append(make(len(keep)))
    except MemoryError:
        n = len(keep)
        keep = None
        return n > 0


def deep(n):
    return deep(n + 1) + 1


def nested(n):
    nest = []
    for i in range(n):
        nest = [nest]
    return nest


class Rec:
    def __getattr__(self, name):
        return getattr(self, name + "x")

    def __eq__(self, other):
        return self == other

    def __hash__(self):
        return hash(self)

    def __repr__(self):
        return repr(self)


# Compiling too deep a program.
for src in ["(" * 10000 + ")" * 10000, "x = " + "[" * 5000 + "]" * 5000,
            "".join(" " * i + "if 1:\n" for i in range(150)) + " " * 150 + "pass\n"]:
    try:
        exec(src)
        print("compile", True)
    except (SyntaxError, MemoryError, RuntimeError) as e:
        print("compile", type(e).__name__ in ("SyntaxError", "MemoryError", "RuntimeError", "IndentationError"))


for name, action in [
    ("one huge list", lambda: [0] * 10000000),
    ("one huge str", lambda: "ab" * 10000000),
    ("huge bigint", lambda: 10 ** 100000),
    ("huge bytearray", lambda: bytearray(5000000)),
]:
    try:
        action()
        print(name, "no error")
    except MemoryError:
        print(name, "MemoryError")

for name, action in [
    ("python recursion", lambda: deep(0)),
    ("__getattr__", lambda: Rec().a),
    ("__eq__", lambda: Rec() == Rec()),
    ("__hash__", lambda: hash(Rec())),
    ("__repr__", lambda: repr(Rec())),
]:
    try:
        action()
        print(name, "no error")
    except (RuntimeError, MemoryError) as e:
        print(name, type(e).__name__ in ("RuntimeError", "MemoryError"))

# Printing a deeply nested list either fits the machine stack or raises;
# which one depends on the build's frame sizes. It runs in a function so
# that no stale slot of the module's frame keeps the list alive afterwards.
def print_nested():
    try:
        repr(nested(3000))
    except (RuntimeError, MemoryError):
        pass
    print("nested list repr", True)


print_nested()

cases = [
    ("list", lambda i: [i] * 64),
    ("str", lambda i: "x" * 200 + str(i)),
    ("dict", lambda i: {j: j for j in range(16)}),
    ("bigint", lambda i: 7 ** 300 + i),
    ("bytes", lambda i: bytes(256)),
    ("tuple", lambda i: tuple(range(20))),
]
for name, make in cases:
    print(name, fill(make))


# Still usable.
print(sum(range(100)), sorted({"b": 1, "a": 2}), "%s" % [1, (2,)])
