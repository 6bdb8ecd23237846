# io.StringIO and io.BytesIO: reads, lines, seeks, writes past the end, close.
from io import BytesIO, StringIO

s = BytesIO(b"ab\ncd")
print(s.readline(), s.readline(), s.readline())
s = BytesIO(b"abc")
print(s.read(10), s.read())
s = StringIO("h\u00e9llo")
print(s.read(2), s.read())
s = BytesIO()
s.seek(3)
s.write(b"x")
print(s.getvalue())
s = BytesIO(b"abc")
print(s.seek(-10, 2), s.tell(), s.seek(1, 1), s.read())
s = BytesIO()
print(s.write(b"abcdef"))
print(s.getvalue())
s = StringIO()
print(s.write("one\ntwo\n"), s.getvalue())
s.seek(0)
print(s.readlines())
s.seek(0)
print([line for line in s])
src = b"shared"
s = BytesIO(src)
s.write(b"S")
print(s.getvalue(), src)
s.close()
try:
    s.getvalue()
except ValueError:
    print("ValueError")
with StringIO("ctx") as f:
    print(f.read())
b = bytearray(4)
s = BytesIO(b"xyz")
print(s.readinto(b), b)
