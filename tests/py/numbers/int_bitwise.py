# Bitwise operators behave as on infinite two's-complement numbers, for
# small and heap integers of either sign; shifts round toward minus
# infinity.
vals = [0, 1, -1, 5, -5, 0x3fffffff, -0x40000000, 2**31 - 1, -2**31, 2**32, -2**32, 2**48 + 12345,
        -(2**48) - 54321, 2**100 - 1, -(2**100), 0x123456789abcdef0123456789]
for a in vals:
    print(~a, a >> 1, a >> 17, a >> 64, a << 3, a << 33)
    for b in vals:
        print(a & b, a | b, a ^ b)
print(-1 >> 100, (-2**40) >> 1, ~(2**40), -(2**40) >> 40, -(2**40) >> 41, (-2**40 - 1) >> 40)
print((2**64 - 1) & -(2**32), -(2**64) | 1, -(2**64) ^ -1)
x = 1
for i in range(70):
    x = (x << 1) | (i & 1)
print(x, x >> 35, x & 0xffff, hex(x))
