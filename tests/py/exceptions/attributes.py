# Exception attributes, the type tree, and implicit and explicit chaining.

e = ValueError(1, 2)
print(e.args, type(e.args))
print(ValueError().args)
print(e.__cause__, e.__context__, e.__suppress_context__, e.__traceback__)

print(StopIteration(7).value, StopIteration().value)

o = OSError(2, "msg", "file.txt")
print(o.errno, o.filename, o.filename2)
print(OSError().errno, OSError().strerror, OSError().filename)
print(OSError(1, "a", "b", 3, "c").filename2)
print(OSError(13, "denied").strerror)
print(TimeoutError(116, "t").errno)

pairs = [
    (SystemExit, BaseException), (KeyboardInterrupt, BaseException), (GeneratorExit, BaseException),
    (Exception, BaseException), (ArithmeticError, Exception), (AssertionError, Exception),
    (AttributeError, Exception), (EOFError, Exception), (ImportError, Exception), (LookupError, Exception),
    (MemoryError, Exception), (NameError, Exception), (OSError, Exception), (RuntimeError, Exception),
    (StopAsyncIteration, Exception), (StopIteration, Exception), (SyntaxError, Exception),
    (TypeError, Exception), (ValueError, Exception), (Warning, Exception), (OverflowError, ArithmeticError),
    (ZeroDivisionError, ArithmeticError), (IndexError, LookupError), (KeyError, LookupError),
    (ConnectionError, OSError), (TimeoutError, OSError), (BrokenPipeError, ConnectionError),
    (NotImplementedError, RuntimeError), (IndentationError, SyntaxError), (UnicodeError, ValueError),
    (FutureWarning, Warning),
]
print(all(issubclass(a, b) for a, b in pairs))
print(issubclass(SystemExit, Exception), issubclass(KeyboardInterrupt, Exception),
      issubclass(GeneratorExit, Exception), issubclass(KeyError, IndexError))

# except clauses match by subclass, and tuples of classes.
for exc in (KeyError, IndexError, ZeroDivisionError, BrokenPipeError):
    try:
        raise exc("x")
    except LookupError:
        print("lookup", exc.__name__)
    except (ArithmeticError, OSError) as err:
        print("arith or os", type(err).__name__, err.args)

# Setting __cause__ also suppresses the context.
e = RuntimeError("outer")
e.__cause__ = KeyError("inner")
print(e.__suppress_context__, repr(e.__cause__.args))
e.__cause__ = None
print(e.__cause__)
e.__suppress_context__ = False
print(e.__suppress_context__)

for bad in (5, "x"):
    try:
        e.__context__ = bad
    except TypeError:
        print("context must be an exception")
try:
    e.__traceback__ = 5
except TypeError:
    print("traceback must be a traceback")

# Implicit chaining: an exception raised while handling another.
try:
    try:
        raise KeyError("first")
    except KeyError:
        raise ValueError("second")
except ValueError as err:
    print(type(err.__context__).__name__, err.__context__.args, err.__cause__, err.__suppress_context__)

# Explicit chaining with from.
try:
    try:
        1 // 0
    except ZeroDivisionError as z:
        raise RuntimeError("wrapped") from z
except RuntimeError as err:
    print(type(err.__cause__).__name__, err.__suppress_context__, type(err.__context__).__name__)

try:
    raise TypeError("no chain") from None
except TypeError as err:
    print(err.__cause__, err.__suppress_context__)

# A raised exception carries a traceback object.
try:
    raise IndexError
except IndexError as err:
    print(type(err.__traceback__).__name__)
    err.__traceback__ = None
    print(err.__traceback__)
