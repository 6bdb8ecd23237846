# Expected output hand-written: an absolute seek before the start is an
# OSError (EINVAL) from the stream layer, and the printed form of an
# in-memory stream carries its address.
from io import BytesIO, StringIO

s = BytesIO(b"abc")
try:
    s.seek(-1)
except OSError as e:
    print("OSError", e.args[0])
r = repr(StringIO())
print(r.startswith("<io.StringIO 0x"), r.endswith(">"))
print(repr(BytesIO()).startswith("<io.BytesIO 0x"))
