# Exceptions through try/except/else/finally, break, continue and return.
def ret_finally():
    try:
        return "try"
    finally:
        print("finally 1")


print(ret_finally())


def ret_replaced():
    try:
        return 1
    finally:
        return 2


print(ret_replaced())


def nested_finally():
    try:
        try:
            return "inner"
        finally:
            print("inner finally")
    finally:
        print("outer finally")


print(nested_finally())


def loop_control():
    out = []
    for i in range(6):
        try:
            if i == 1:
                continue
            if i == 4:
                break
            out.append(i)
        finally:
            out.append("f%d" % i)
    return out


print(loop_control())


def break_in_finally():
    for i in range(3):
        try:
            return "not returned"
        finally:
            break
    return "broke out"


print(break_in_finally())


def while_else():
    n = 0
    while n < 3:
        n += 1
    else:
        print("while else", n)
    for i in range(2):
        pass
    else:
        print("for else", i)
    for i in range(5):
        if i == 2:
            break
    else:
        print("not printed")


while_else()


def except_else():
    for v in [0, 1]:
        try:
            x = 10 // v
        except ZeroDivisionError:
            print("zero")
        else:
            print("else", x)
        finally:
            print("finally", v)


except_else()

# Matching by class, tuple and base class.
for exc in [KeyError("k"), IndexError(1), ValueError(), ZeroDivisionError()]:
    try:
        raise exc
    except (KeyError, IndexError) as e:
        print("lookup", type(e).__name__)
    except ArithmeticError:
        print("arith")
    except Exception as e:
        print("other", type(e).__name__)

# Bare raise re-raises the exception being handled.
try:
    try:
        raise ValueError("v")
    except ValueError:
        raise
except ValueError as e:
    print("reraised", e)

# Bare raise with nothing being handled.
try:
    raise
except RuntimeError:
    print("RuntimeError")

# Raising a class instantiates it; raising a non-exception is a TypeError.
try:
    raise KeyError
except KeyError as e:
    print("class raised", type(e).__name__)
try:
    raise 5
except TypeError:
    print("TypeError non-exception")

# Context and cause.
try:
    try:
        raise ValueError("first")
    except ValueError:
        raise KeyError("second")
except KeyError as e:
    print(type(e.__context__).__name__, e.__context__)

try:
    try:
        raise ValueError("a")
    except ValueError as e1:
        raise KeyError("b") from e1
except KeyError as e:
    print(type(e.__cause__).__name__, type(e.__context__).__name__)

try:
    raise KeyError("c") from ValueError("d")
except KeyError as e:
    print(type(e.__cause__).__name__, e.__context__)

try:
    try:
        raise ValueError("caught")
    except ValueError:
        try:
            raise TypeError("inner")
        except TypeError as e2:
            print("inner context", type(e2.__context__).__name__)
except Exception:
    print("not reached")


# Exceptions through function calls and finally blocks.
def thrower(n):
    try:
        if n:
            raise IndexError(n)
        return "ok"
    finally:
        print("thrower finally", n)


for n in [0, 1]:
    try:
        print(thrower(n))
    except IndexError as e:
        print("caught", e)


# An exception inside an except handler replaces the first.
def replace():
    try:
        raise ValueError
    except ValueError:
        raise TypeError


try:
    replace()
except TypeError as e:
    print("replaced", type(e.__context__).__name__)


# except ... as name: the name is deleted afterwards.
def as_deleted():
    try:
        raise ValueError
    except ValueError as err:
        pass
    try:
        err
    except NameError:
        print("name deleted")


as_deleted()

# Exceptions with arguments.
try:
    raise ValueError(1, 2)
except ValueError as e:
    print(e.args)

# Catching a non-exception class is a TypeError.
try:
    try:
        raise ValueError
    except 5:
        pass
except TypeError:
    print("TypeError bad except")


# Deep nesting of try blocks in a loop.
def deep(k):
    total = 0
    for i in range(k):
        try:
            try:
                if i % 3 == 0:
                    raise ValueError
                total += 1
            except ValueError:
                total += 10
            finally:
                total += 100
        finally:
            total += 1000
    return total


print(deep(7))
