# Expectation hand-written: this dialect differs from CPython here (centring
# puts an odd surplus on the right, attribute access in format fields is not
# supported, bytes/str mixing messages, ASCII-only case and class tests).
def run(cases):
    for name, f in cases:
        try:
            r = f()
        except Exception as e:
            r = type(e).__name__
        print(name, repr(r))


run([
    ("center odd", lambda: "ab".center(5)),
    ("center odd 2", lambda: "a".center(4)),
    ("format attribute", lambda: "{x.y}".format(x=1)),
    ("format item", lambda: "{x[0]}".format(x=[1])),
    ("format index attr", lambda: "{0.real}".format(1)),
    ("rsplit none max", lambda: "a b c".rsplit(None, 1)),
    ("rsplit none all", lambda: "a b  c".rsplit(None)),
    ("split keeps trailing", lambda: "a b  ".split(None, 1)),
    ("str encoding ignored", lambda: str(b"xy", "latin-1", "strict")),
    ("str bad utf8", lambda: str(b"\xff", "utf-8")),
    ("str kw", lambda: str(b"x", encoding="utf-8")),
    ("bytes kw", lambda: bytes("x", encoding="utf-8")),
    ("bytes one str", lambda: bytes("x")),
    ("upper ascii only", lambda: "a\xe9".upper()),
    ("isalpha ascii only", lambda: "\xe9".isalpha()),
])
