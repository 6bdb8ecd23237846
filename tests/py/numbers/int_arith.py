# Integer arithmetic across the small/heap boundary: floor division and
# modulo signs, promotion and demotion, comparisons, hashing, mixing with
# bools.
small = [0, 1, -1, 7, -7, 2, -2, 1073741823, -1073741824, 12345]
big = [2**30, -2**30 - 1, 2**40 + 3, -(2**40) - 5, 2**64 - 1, -(2**100) + 17, 3**100]
vals = small + big
for a in vals:
    for b in vals:
        print(a + b, a - b, a * b)
        if b:
            print(a // b, a % b, divmod(a, b))
        print(a < b, a <= b, a == b, a != b, a > b, a >= b)

print(7 // -2, 7 % -2, -7 % 2, divmod(-7, 2))
print((2**40 + 7) // -2, (2**40 + 7) % -2, -(2**40 + 7) % 2, divmod(-(2**40 + 7), 2))
print(type(2**30 - 1), 2**30 - 1, -2**30, -(-2**30))
print((-2**30) // -1, divmod(-2**30, -1))
x = 2**30
print(x - 1, x - x, (x * x) // x == x, x * 0)
print((-2**30).bit_length(), (2**30).bit_length(), (0).bit_length(), (-1).bit_length(), (2**1000).bit_length())
print(abs(-2**30), abs(-(2**70)), -(2**70), +(2**70))
print(hash(2**70) == hash(2**70), hash(2**30) == hash(2**31 // 2), hash(-5) == hash(-5))
d = {2**70: 'big', 5: 'small'}
print(d[2**70], d[5], d[10 // 2], (2**70) in d)
print(True + 2**40, 2**40 * False, 2**40 - True)
print(2 ** -1, 2 ** 0, 0 ** 0, (-3) ** 3, 3 ** 40, (-2) ** 63)
print(1 << 31, 1 << 100, -1 << 40, -8 >> 100, 5 >> 1, -5 >> 1)
for e in [lambda: 1 // 0, lambda: 1 % 0, lambda: divmod(2**40, 0), lambda: (2**40) // 0, lambda: 1 << -1,
          lambda: (2**40) >> -1, lambda: 2**40 / 0, lambda: 1 / 0]:
    try:
        e()
    except (ZeroDivisionError, ValueError) as ex:
        print(type(ex).__name__)
print(10 ** 20 // 10 ** 10, 10 ** 20 % 7, -(10 ** 20) // 3)
print([1, 2] * 3, 3 * [1], 2 * (0,), 2 * 'ab', 'ab' * 2)
print(int(True), int(-5), int(2**70), int())
