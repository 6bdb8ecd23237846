# An exception chain that Python code made cyclic through __context__ or
# __cause__: raising a new exception while one of its members is handled
# must still finish (linking the context used to walk the loop for ever),
# and printing the chain must stop too.
import traceback

a = ValueError("a")
b = ValueError("b")
a.__context__ = b
b.__context__ = a
c = KeyError("c")
c.__context__ = c
d = TypeError("d")
d.__cause__ = d
for handled in (a, b, c, d):
    try:
        try:
            raise handled
        finally:
            raise RuntimeError("new")
    except RuntimeError as e:
        ctx = e.__context__
        print(type(ctx).__name__, ctx is handled, type(ctx.__context__).__name__)
        traceback.format_exception(e)
    try:
        try:
            raise handled
        except Exception:
            raise IndexError("inner")
    except IndexError as e:
        print(e.__context__ is handled)
for e in (a, c, d):
    text = "".join(traceback.format_exception(e))
    print(text.count("Error:") > 0)
