# Expected output hand-written: ordering comparisons need an unsigned code on
# one side, and a byte out of range is an OverflowError.
from array import array

for f in [lambda: array("h", [1]) < array("h", [2]),
          lambda: array("H", [1]) < array("H", [2]),
          lambda: array("f", [1.0]) == array("f", [1.0]),
          lambda: bytearray([256]),
          lambda: bytearray([-1]),
          lambda: 1 in bytearray(b"a")]:
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__)
