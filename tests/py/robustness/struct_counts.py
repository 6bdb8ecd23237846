# Expectation hand-written: on this 32-bit system a format of 2**31 bytes or
# more is refused, where a 64-bit CPython computes it.
# struct formats whose counts are near or past a machine word: the size and
# value count are refused before they can wrap (a wrapped count reached the
# tuple allocation with a negative size, a huge one looped for ever), and
# large but sane counts still work.
import struct

for fmt in ["4294967295b", "2147483648s", "1073741824i", "536870912q", "2147483647x2147483647x", "99999999999i",
            "<4294967296h", "1000000000i", "2147483647b"]:
    for name, f in (("calcsize", lambda: struct.calcsize(fmt)), ("pack", lambda: struct.pack(fmt, 1)),
                    ("unpack", lambda: struct.unpack(fmt, b"1234")), ("unpack_from", lambda: struct.unpack_from(fmt, b"1234"))):
        try:
            f()
            print(fmt, name, "returned")
        except (ValueError, OverflowError, MemoryError, RuntimeError, TypeError) as e:
            print(fmt, name, "raised")
print(struct.calcsize("1000i"), struct.calcsize("<3h2x5s"), struct.calcsize("@bi"), len(struct.pack("300s", b"ab")))
print(struct.unpack("<2h", b"\x01\x00\x02\x00"), struct.unpack_from("<h", b"\x00\x05\x00", 1))
