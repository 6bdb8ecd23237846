# struct: sizes, orders, alignment, pad bytes, strings and errors.
import struct

print(struct.calcsize("@bi"), struct.calcsize("<bi"), struct.calcsize(">hhl"), struct.calcsize("3s2x"))
print(struct.pack("<hxB", -2, 255))
print(struct.pack(">e", 1.0), struct.pack("<e", 65504.0))
print(struct.pack(">I", 0xDEADBEEF), struct.pack("<q", -2), struct.pack(">Q", 2 ** 63))
print(struct.pack("4s", b"ab"), struct.pack("2s", b"abcd"))
print(struct.unpack("<hxB", b"\xfe\xff\x00\xff"))
print(struct.unpack(">HI", b"\x00\x01\x00\x00\x00\x02"))
print(struct.unpack("<e", b"\x00<"), struct.unpack("<f", struct.pack("<f", 0.5)))
print(struct.unpack_from("<H", b"\x00\x01\x02", 1))
print(struct.unpack_from("<H", b"\x00\x01\x02", -2))
buf = bytearray(6)
struct.pack_into(">hh", buf, 2, 1, -1)
print(buf)
