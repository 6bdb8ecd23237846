# array.array and memoryview: element codes, ranges, views and casts.
from array import array

print(array("h"))
print(array("h", [1, -2, 3]))
print(array("B", b"\x01\x02"))
print(array("i", [1, 2]) == array("i", [1, 2]))
print(array("f", [1.5, 2.5]))
a = array("H", [1, 2, 3])
a.append(65535)
a.extend([4, 5])
print(a, len(a), a[3], a[-1], a[1:3])
a[0] = 7
print(list(a))
print(array("I", [4000000000])[0])
print(array("q", [-2 ** 40])[0])
for code, v in [("b", 200), ("B", -1), ("h", 40000), ("H", -5)]:
    try:
        array(code, [v])
        print(code, "no error")
    except OverflowError:
        print(code, "OverflowError")
try:
    array("x")
except ValueError:
    print("ValueError")

m = memoryview(b"abc")
print(m[0], m[1:][0], len(m), bytes(m[1:]))
try:
    m[0] = 1
except TypeError:
    print("TypeError")
ba = bytearray(b"hello")
mv = memoryview(ba)
mv[0] = 72
mv[1:3] = b"EL"
print(ba)
print(list(mv[2:4]))
w = memoryview(bytearray(8)).cast("I")
print(len(w))
w[1] = 0x01020304
print(bytes(memoryview(w)))
