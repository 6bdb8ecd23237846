# Addition, subtraction, multiplication (by small factors, and products and
# squares of up to 1600 bits) and shifts of big integers of odd and even
# digit counts, with carries and borrows running
# through every word, in place (+= / -= / >>=) and with mixed signs.
from bigrand import Digest, Source

rnd = Source(4321).bits
digest = Digest()
fold = digest.add

for bits in (15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 95, 96, 97, 200, 257, 1023, 1024, 1025):
    ones = (1 << bits) - 1
    fold(ones + 1)
    fold(ones + ones)
    fold((1 << bits) - 1)
    fold((1 << bits) - ones)
    fold((1 << (bits + 40)) - 1)
    fold(-ones - 1)
    fold(1 - (1 << bits))
    fold(ones * 65535)
    fold(ones * 65537)
    fold(ones * 4294967295)
    fold(ones * 3 + 1)

for i in range(2000):
    a = rnd(1 + rnd(11) % 1500)
    b = rnd(1 + rnd(11) % 1500)
    if i % 4 == 0:
        a = -a
    if i % 7 == 0:
        b = (1 << b.bit_length()) - 1
    fold(a + b)
    fold(a - b)
    fold(b - a)
    k = rnd(1 + rnd(5) % 32)
    fold(a * k)
    fold(k * b)
    c = a
    c += b
    c -= a + a
    fold(c)
for i in range(2000):
    a = rnd(1 + rnd(10) % 600)
    if i % 3 == 0:
        a = -a
    s = rnd(9) % 300
    fold(a >> s)
    fold(a << (s % 40))
    b = a
    b >>= 1 + s % 17
    fold(b)
for bits in (64, 96, 128, 255, 256, 257, 384, 511, 512, 768, 769, 1023, 1536, 1600):
    ones = (1 << bits) - 1
    fold(ones * ones)
    fold(ones * (ones - 1))
    fold((ones >> 1) * ones)
for i in range(1500):
    a = rnd(40 + rnd(11) % 1600)
    b = a if i % 2 == 0 else rnd(40 + rnd(11) % 1600)
    if i % 5 == 0:
        b = -b
    fold(a * b)
    c = a
    c *= c
    fold(c)
print(digest.acc)
