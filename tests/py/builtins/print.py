# print with sep, end, file and flush; argument errors of builtins.
import io
import sys

print()
print(1, "a", None, [1, 2], (3,))
print(1, 2, 3, sep="-")
print("no newline", end="")
print(" then", end="!\n")
print("a", "b", sep="", end="\n")
print(1, 2, sep=None, end=None)
print("to stdout", file=sys.stdout)
print("flushed", flush=True)
s = io.StringIO()
print("into", "buffer", sep=",", file=s)
print(42, file=s, end="")
print(repr(s.getvalue()))
try:
    print("x", file=5)
except (TypeError, AttributeError, OSError):
    print("not a stream")
try:
    print("x", bad=1)
except TypeError:
    print("TypeError bad keyword")

# Wrong argument counts raise TypeError.
for bad in [lambda: len(), lambda: len(1, 2), lambda: abs(1, 2), lambda: isinstance(1),
            lambda: divmod(1), lambda: getattr(1), lambda: chr(), lambda: iter(), lambda: hash()]:
    try:
        bad()
    except TypeError:
        print("TypeError", end=" ")
print()
