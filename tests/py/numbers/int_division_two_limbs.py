# Division by a divisor of two 32-bit limbs (between 2**32 and 2**64): the
# quotient estimate reads the limb below the window's top two, which for the
# lowest quotient digit is the dividend's first limb
divisors = [2**32, 2**32 + 1, 66666666666666, 2**63 - 25, 2**64 - 1, 0xFFFFFFFF00000001]
dividends = [2**64, 2**100, 2**100 - 1, 3**60, 10**30 + 7, 2**127 + 2**64 + 5]
for b in divisors:
    for a in dividends:
        for sa, sb in ((1, 1), (-1, 1), (1, -1), (-1, -1)):
            q, r = divmod(sa * a, sb * b)
            assert q * sb * b + r == sa * a
            print(sa * a // (sb * b), sa * a % (sb * b), q, r)
