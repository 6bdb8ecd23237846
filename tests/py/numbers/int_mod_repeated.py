# Remainders by the same divisor again and again, as modular powers make
# them: divisors of 3 to 40 digits of 16 bits (around powers of two, all
# ones, random), dividends up to the square of the divisor's size and
# beyond, both signs, and a square-and-multiply modular power.
from bigrand import Digest, Source

rnd = Source(2024).bits
digest = Digest()
fold = digest.add

moduli = []
for bits in (33, 48, 63, 64, 65, 96, 127, 128, 129, 255, 256, 257, 300, 480, 511, 512, 513, 640):
    moduli.append(1 << (bits - 1))
    moduli.append((1 << (bits - 1)) + 1)
    moduli.append((1 << bits) - 1)
    moduli.append(rnd(bits) | (1 << (bits - 1)))
for m in moduli:
    bits = m.bit_length()
    xs = [m * m - 1, m * m, m * (m - 1), (1 << (2 * ((bits + 31) // 32) * 32)) - 1,
          (m - 1) * (m - 1), m + 1, 2 * m - 1, 3 * m + 5]
    for i in range(12):
        xs.append(rnd(bits + 1 + rnd(8) % (bits + 40)))
    for x in xs:
        fold(x % m)
        fold(-x % m)
        fold(x % -m)
    b = xs[-1] % m
    r = 1
    e = rnd(200)
    while e:
        if e & 1:
            r = r * b % m
        b = b * b % m
        e >>= 1
    fold(r)
print(digest.acc)
