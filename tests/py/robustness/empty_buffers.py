# Methods and operators on empty bytearrays, arrays and memoryviews, whose
# storage may be missing altogether: every one must behave as on a filled
# buffer with nothing in it.
import array

e = bytearray()
print(e * 3, e * 0, e + e, e + b"x", b"x" + e)
print(e.endswith(b""), e.startswith(b""), e.endswith((b"", b"x")), b"ab".endswith(b""), e.find(b""), e.rfind(b""), e.count(b""))
print(e.split(), e.strip(), e.lstrip(), e.rstrip(), e.replace(b"", b""), e.partition(b"x"), e.lower(), e.upper())
print(e.center(3), e.hex(), e.decode(), e.join([e, e]), e.splitlines(), e.isspace(), e.isdigit())
print(e == b"", e < b"a", b"" <= e, e == bytearray(), e != e)
f = bytearray()
f[0:0] = b""
f[0:0] = e
f[0:1:1] = b""
f += e
f *= 5
f.extend(e)
f.extend(b"")
print(f, len(f))
m = memoryview(bytearray())
m[0:0] = b""
print(bytes(m), m[0:0] == b"", len(m))
for code in "bBiId":
    a = array.array(code)
    b = a * 4
    b += a
    b[0:0] = a
    b.extend(a)
    print(code, len(a + a), len(b), list(a[0:0]), list(memoryview(a)))
print(bytes(bytearray()), bytearray(bytearray()), bytearray(memoryview(b"")))
