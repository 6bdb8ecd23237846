# A global that appears after the name was read from the built-ins must be
# seen at once, however it was made; removing it brings the built-in back.
def uses_len():
    return len([1, 2, 3])


def fake(x):
    return "fake"


def run_steps():
    out = [uses_len()]
    globals()["len"] = fake
    out.append(uses_len())
    del globals()["len"]
    out.append(uses_len())
    # A key equal to the name but made at run time.
    globals()["".join(["l", "e", "n"])] = fake
    out.append(uses_len())
    del globals()["len"]
    out.append(uses_len())
    exec("len = fake", globals())
    out.append(uses_len())
    exec("del len", globals())
    out.append(uses_len())
    globals().update({"len": fake})
    out.append(uses_len())
    globals().pop("len")
    out.append(uses_len())
    globals().setdefault("len", fake)
    out.append(uses_len())
    globals().pop("len")
    return out


print(run_steps())


def set_len_global():
    global len
    len = fake


print(uses_len())
set_len_global()
print(uses_len())
del len
print(uses_len())

# Several separate name spaces, more than are remembered at once, each
# reading built-ins and later defining the same names.
SRC = """
def f():
    return abs(-3), min(4, 5), max(1, 2)
"""
spaces = []
for i in range(7):
    d = {}
    exec(SRC, d)
    spaces.append(d)
for d in spaces:
    print(d["f"]())
for i, d in enumerate(spaces):
    if i % 2:
        exec("abs = lambda x: 'own abs'", d)
    else:
        d["max"] = lambda a, b: "own max"
for d in spaces:
    print(d["f"]())

# A fresh name space where the old one was: copies start out with its names.
base = {}
exec(SRC, base)
print(base["f"]())
copy = dict(base)
copy["min"] = lambda a, b: "copied min"
exec("g = f", copy)
print(copy["f"](), base["f"]())

# The first of many name spaces, no longer among those remembered, gains
# the name right after all were read (in a function: no global is added
# in between).
def late_name():
    late = []
    for i in range(7):
        d = {}
        exec(SRC, d)
        late.append(d)
    results = [d["f"]() for d in late]
    late[0]["abs"] = fake
    return late[0]["f"](), results[0]


print(late_name())
