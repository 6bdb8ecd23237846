# Expected output written by hand: the traceback report lists file, line
# and function only (no source lines), and the chain sentences and errno
# texts are this system's own.
import traceback


def inner():
    raise ValueError("deep")


def middle():
    inner()


def outer():
    middle()


try:
    outer()
except ValueError as e:
    traceback.print_exception(e)
    print("--")
    traceback.print_exception(e, limit=1)
    print("--")
    traceback.print_exception(e, limit=-1)
    print("--")
    traceback.print_exception(e, limit=0)
    print("--")
    traceback.print_exception(e, tb=None)
    print("--")
    text = traceback.format_exception(e)
    print(type(text).__name__, len(text), text[0].count("\n"))
    caught = e

# The exception's own traceback is untouched by the limits above.
traceback.print_exception(caught, limit=2)
print("--")


def handler():
    try:
        {}["k"]
    except KeyError:
        raise RuntimeError("while handling")


try:
    handler()
except RuntimeError as e:
    traceback.print_exception(e)
    print("--")
    traceback.print_exception(e, chain=False)
    print("--")

try:
    try:
        raise OSError(2)
    except OSError as err:
        raise TypeError("wrapped") from err
except TypeError as e:
    traceback.print_exception(e)
    print("--")

# A cycle in the chain prints each exception once.
a = KeyError("a")
b = ValueError("b")
a.__context__ = b
b.__context__ = a
traceback.print_exception(b)
print("--")

try:
    traceback.print_exception(42)
except TypeError:
    print("not an exception")
try:
    traceback.print_exception(a, tb=3)
except TypeError:
    print("tb must be a traceback")
try:
    traceback.format_exception(a, file=None)
    traceback.format_exception(a, file=1)
except TypeError:
    print("format_exception takes no file")
