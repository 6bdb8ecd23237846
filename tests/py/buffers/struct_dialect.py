# Expected output hand-written: half-precision packing saturates to infinity
# instead of raising, '=' is native order with standard sizes, and errors are
# the built-in types (RuntimeError for sizes, ValueError for value counts and
# codes, OverflowError for ranges) rather than struct.error.
import struct

print(struct.pack("<e", 1e6), struct.pack("<e", -1e6))
print(struct.calcsize("=bi"), struct.pack("=h", 1))
for f in [lambda: struct.unpack("<H", b"\x01"),
          lambda: struct.pack("<hh", 1),
          lambda: struct.pack("<h", 1, 2),
          lambda: struct.pack("<h", 70000),
          lambda: struct.calcsize("Z")]:
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__)
