# try/except/else/finally, handler names, re-raise, chaining, assert, with.
def attempt(v):
    try:
        r = 10 // v
    except ZeroDivisionError:
        print("div by zero")
    except (TypeError, ValueError) as e:
        print("bad type", type(e).__name__)
    else:
        print("ok", r)
    finally:
        print("finally", v)


attempt(2)
attempt(0)
attempt("x")
try:
    raise ValueError("boom")
except Exception as exc:
    print(type(exc).__name__, exc)
try:
    print(exc)
except NameError:
    print("exc unbound after handler")


def ret_in_finally():
    try:
        return 1
    finally:
        print("cleanup before return")


print(ret_in_finally())


def finally_overrides():
    try:
        return "try"
    finally:
        return "finally"


print(finally_overrides())


def nested():
    try:
        try:
            raise ValueError("inner")
        finally:
            print("inner finally")
    except ValueError as e:
        print("caught", e)


nested()
try:
    try:
        raise ValueError("first")
    except ValueError:
        raise TypeError("second")
except TypeError as e:
    print("context", type(e.__context__).__name__)
try:
    raise RuntimeError("x") from KeyError("y")
except RuntimeError as e:
    print("cause", type(e.__cause__).__name__)
try:
    try:
        raise IndexError("again")
    except IndexError:
        print("reraising")
        raise
except IndexError as e:
    print("reraised", e)
try:
    assert 1 == 2, "message"
except AssertionError as e:
    print("assert", e)
try:
    assert False
except AssertionError as e:
    print("bare assert", e.args)
assert True


class CM:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow

    def __enter__(self):
        print("enter", self.name)
        return self.name

    def __exit__(self, t, v, tb):
        print("exit", self.name, t.__name__ if t else None)
        return self.swallow


with CM("a") as n, CM("b"):
    print("body", n)
with CM("s", True):
    raise ValueError("swallowed")
try:
    with CM("p"):
        raise KeyError("propagates")
except KeyError:
    print("propagated")


def with_return():
    with CM("r"):
        return "returned"


print(with_return())
for i in range(3):
    with CM("loop%d" % i):
        if i == 1:
            break
for i in range(2):
    try:
        pass
    except Exception:
        pass
    else:
        print("else", i)
    finally:
        print("finally", i)


def loop_try():
    out = []
    for i in range(4):
        try:
            if i == 1:
                continue
            if i == 3:
                break
            out.append(i)
        except Exception:
            pass
    return out


print(loop_try())
try:
    raise ValueError
except ValueError as e:
    print("class raised", type(e).__name__)
