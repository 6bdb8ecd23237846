# Expected output hand-written: half-precision packing saturates to infinity
# instead of raising, and '=' is native order with standard sizes.
import struct

print(struct.pack("<e", 1e6), struct.pack("<e", -1e6))
print(struct.calcsize("=bi"), struct.pack("=h", 1))
