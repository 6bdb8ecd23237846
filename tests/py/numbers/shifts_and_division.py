# Expected output hand-written: a quotient beyond the single-precision range
# raises OverflowError (CPython's doubles hold it); the rest is as CPython.
# Shifts of negative and positive numbers at every width across the small
# integer boundary, and true division of integers too large for a float.
import struct

vals = [0, 1, -1, 2, -2, 3, -3, 5, -5, 2**29, -2**29, 2**30 - 1, -2**30, 2**30, -2**30 - 1,
        2**31, -2**31, 2**62 + 7, -2**62 - 7, 12345, -12345]
h = 0
for a in vals:
    for b in list(range(0, 70)) + [100, 200]:
        for x in (a << b, a >> b, (a << b) >> b, -(a << b) >> (b + 1)):
            h = (h * 31 + x) % 1000000007
print("shift digest", h)
print(-1 << 31, -1 << 31 >> 31, -1 << 30, -2 << 30, -3 << 29, 1 << 30, -1 << 32, -5 << 31)
x = -1
x <<= 31
print(x, x >> 31, x >> 40)


def word_bits(f):
    # The single-precision bits rounded to the value word's 22 mantissa bits
    # (what this interpreter holds already; CPython's double rounds here).
    b = struct.unpack(">I", struct.pack(">f", f))[0]
    return hex((b + 1 + ((b >> 2) & 1)) & ~3)


# Quotients of exact integers of any size, correctly rounded.
for a, b in [(10**40, 10**40), (1, 10**40), (10**50, 10**12), (-10**40, 7 * 10**39),
             (2**200, 2**199), (10**38, 1), (3, 10**60), (7, -2**100), (0, 10**40),
             (10**45 + 1, 10**45), (2**100 + 1, 2**100), (1, 3), (2**24 + 1, 1)]:
    print(a, b, word_bits(a / b))
for a, b in [(10**40, 3), (2**129, 1), (10**80, 10**20), (-(10**39), 1)]:
    try:
        print(a / b > 0)
    except OverflowError:
        print("OverflowError")
print(10**40 / 10**40, (10**40 + 1) / 10**40, 10**30 // 10**29 / 2, -(10**40) / 10**40)
