# Expected output written by hand: exception texts are this system's own
# (one-argument reprs keep the tuple comma, str of a KeyError has no quotes,
# OSError messages use the built-in errno texts).

print(repr(ValueError()), repr(ValueError(1, 2)), repr(ValueError("x")))
print(str(ValueError()) == "", str(ValueError("msg")), str(ValueError(1, 2)))
print(str(KeyError("a")), repr(KeyError("a")))
print(str(OSError(2, "x")))
print(str(OSError(5)))
print(str(OSError(9)))
print(str(OSError(99999)))
print(str(OSError("plain text")))
print(str(TimeoutError(2, "x")))
print(OSError(5).strerror, OSError(5).errno)
print(OSError(9).strerror)
print(OSError(123456).strerror)


class MyError(Exception):
    pass


print(repr(MyError("m")), str(MyError("m")))
print(MyError("m").args)
try:
    raise MyError("raised")
except Exception as e:
    print(type(e).__name__, e.args, isinstance(e, MyError))
