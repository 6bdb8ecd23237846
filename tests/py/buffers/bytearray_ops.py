# bytearray construction, indexing, slicing, slice assignment and operators.
cases = [
    lambda: bytearray(),
    lambda: bytearray(3),
    lambda: bytearray(b"abc"),
    lambda: bytearray([1, 2, 255]),
    lambda: bytearray("abc", "utf-8"),
    lambda: bytearray(range(5)),
    lambda: bytearray(b"ab") + b"cd",
    lambda: bytearray(b"ab") * 3,
    lambda: bytearray(b"ab") * 0,
    lambda: bytearray(b"abc") == b"abc",
    lambda: bytearray(b"a") < b"b",
    lambda: b"b" in bytearray(b"abc"),
    lambda: b"bd" in bytearray(b"abc"),
    lambda: len(bytearray(7)),
    lambda: bool(bytearray()),
    lambda: list(bytearray(b"xyz")),
    lambda: bytearray(b"hello")[1],
    lambda: bytearray(b"hello")[-1],
    lambda: bytearray(b"hello")[1:3],
    lambda: bytearray(b"hello").decode(),
]
for f in cases:
    print(repr(f()))

b = bytearray(b"abc")
b[1:2] = b"XYZ"
print(b)
b[0:4] = b""
print(b)
b.append(100)
b.extend(b"ef")
b.extend([1, 2])
print(b)
b[0] = 65
print(b)
b += b"!!"
print(b)
b *= 2
print(b)
b[:] = b
print(b)

errors = [
    lambda: bytearray("abc"),
    lambda: bytearray(3, "utf-8"),
    lambda: bytearray(b"abc")[3],
    lambda: bytearray(b"a") + 1,
]
for f in errors:
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__)
