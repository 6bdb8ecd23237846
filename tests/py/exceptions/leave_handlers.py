# Every way out of a finally or an except body (break, continue, return, a
# new raise, a nested try) in for and while loops, nested loops, generators
# and with blocks, with and without an exception in flight. Loop counters
# and the values around the loops must come out intact.


class CM:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow

    def __enter__(self):
        print("enter", self.name)
        return self

    def __exit__(self, t, v, tb):
        print("exit", self.name, t.__name__ if t else None)
        return self.swallow


def raising(flag):
    if flag:
        raise ValueError("in flight")


# The first statement of a finally body leaves the loop.
for c in "ab":
    while True:
        try:
            print(c)
        finally:
            break
print("first statement break done")

for way in ("break", "continue"):
    for flag in (False, True):
        out = []
        n = 0
        for i in range(3):
            n += 1
            try:
                out.append(i)
                raising(flag and i == 1)
            finally:
                out.append("f%d" % i)
                if i == 1:
                    if way == "break":
                        break
                    continue
            out.append("after%d" % i)
        print(way, flag, out, n, i)

# while loops, the same ways out.
for way in ("break", "continue"):
    for flag in (False, True):
        out = []
        i = 0
        while i < 3:
            i += 1
            try:
                raising(flag)
            finally:
                out.append(i)
                if way == "break":
                    break
                else:
                    continue
        print("while", way, flag, out, i)

# Nested loops: the inner finally leaves only the inner loop.
total = 0
for a in range(3):
    for b in range(3):
        try:
            if b == 1:
                raise KeyError(b)
        finally:
            total += 10 * a + b
            if b == 1:
                break
    total += 100
print("nested", total, a, b)

# An except body left by break, continue or return.
def except_ways(way):
    out = []
    for i in range(3):
        try:
            raise IndexError(i)
        except IndexError as e:
            out.append(e.args[0])
            if way == "break":
                break
            if way == "continue":
                continue
            if way == "return":
                return out, "returned"
            if way == "raise":
                raise KeyError("new") from e
        out.append("x")
    return out, i


for way in ("break", "continue", "return", "none"):
    print("except", way, except_ways(way))
try:
    except_ways("raise")
except KeyError as e:
    print("except raise", e.args, type(e.__cause__).__name__, type(e.__context__).__name__)

# The name bound by "except ... as" is gone however the body is left.
def as_name_cleared():
    for i in range(2):
        try:
            raise ValueError(i)
        except ValueError as err:
            if i == 0:
                continue
            break
    try:
        err
    except NameError:
        return "unbound"
    return "still bound"


print(as_name_cleared())

# return in finally replaces a return value and swallows an exception.
def ret_finally(flag):
    try:
        raising(flag)
        return "body"
    finally:
        return "finally"


print(ret_finally(False), ret_finally(True))

# return from a finally inside loops inside with blocks.
def ret_in_with():
    with CM("outer"):
        for i in range(3):
            with CM("inner%d" % i):
                try:
                    raising(i == 1)
                finally:
                    if i == 1:
                        return "ret", i


print(ret_in_with())

# A new raise inside a finally replaces the one in flight, whose context
# it becomes.
def raise_in_finally():
    for i in range(2):
        try:
            raise ValueError("first")
        finally:
            raise KeyError("second")


try:
    raise_in_finally()
except KeyError as e:
    print("raise in finally", e.args, type(e.__context__).__name__)

# A nested try inside a finally, left by break from its own finally.
out = []
for i in range(3):
    try:
        raising(i == 1)
    finally:
        try:
            out.append("nested%d" % i)
            raising(True)
        except ValueError:
            out.append("caught%d" % i)
        finally:
            out.append("inner%d" % i)
            if i == 1:
                break
print(out, i)

# break and continue in a finally inside a with block inside a loop.
for i in range(3):
    with CM("w%d" % i):
        try:
            raising(i == 0)
        finally:
            if i == 0:
                continue
            if i == 1:
                break
print("with loop", i)

# A with block that swallows, inside a finally, inside a loop.
for i in range(2):
    try:
        pass
    finally:
        with CM("swallow", True):
            raise ValueError("gone")
        print("after swallow", i)

# Generators: a finally left by break and continue between yields.
def gen():
    for i in range(4):
        try:
            yield i
            raising(i == 2)
        finally:
            if i == 1:
                continue
            if i == 2:
                break
    yield "end"


print(list(gen()))

def gen_close():
    try:
        for i in range(3):
            try:
                yield i
            finally:
                print("gen finally", i)
    finally:
        print("gen outer finally")


g = gen_close()
print(next(g), next(g))
g.close()

# The value stack stays balanced over many iterations of each way out.
def stack_balance():
    acc = 0
    for i in range(200):
        for j in range(3):
            try:
                try:
                    if j == 1:
                        raise ValueError
                finally:
                    if j == 2:
                        continue
            except ValueError:
                acc += 1
                continue
            finally:
                acc += 2
                if j == 2:
                    break
    return acc


print(stack_balance())
