# Floats are single precision with 22 stored mantissa bits: every result is
# rounded to the nearest value the value word holds (ties to even), after
# rounding to single precision. The expected bits are computed here with
# integer arithmetic only and compared with what struct packs.
import struct


def f32_round(m, e):
    # m * 2**e, m > 0, rounded to 24 significant bits, ties to even.
    n = m.bit_length()
    if n > 24:
        s = n - 24
        q, r = m >> s, m & ((1 << s) - 1)
        half = 1 << (s - 1)
        if r > half or (r == half and q & 1):
            q += 1
        m, e = q, e + s
        if m.bit_length() > 24:
            m >>= 1
            e += 1
    return m, e


def word_round(m, e):
    # Then to 22 significant bits, ties to even.
    m, e = f32_round(m, e)
    n = m.bit_length()
    if n > 22:
        s = n - 22
        q, r = m >> s, m & ((1 << s) - 1)
        half = 1 << (s - 1)
        if r > half or (r == half and q & 1):
            q += 1
        m, e = q << s, e
        if m.bit_length() > 24:
            m >>= 1
            e += 1
    return m, e


def bits_of(m, e, neg=False):
    # A normal single-precision number m * 2**e as its bits.
    n = m.bit_length()
    m <<= 24 - n
    e -= 24 - n
    exp = e + 23 + 127
    if exp >= 255:
        return (0xFF800000 if neg else 0x7F800000)
    return (0x80000000 if neg else 0) | (exp << 23) | (m & 0x7FFFFF)


def packed(x):
    return struct.unpack('>I', struct.pack('>f', x))[0]


bad = 0
checked = 0


def check(label, got, want):
    global bad, checked
    checked += 1
    if got != want:
        bad += 1
        if bad <= 10:
            print('mismatch', label, hex(got), hex(want))


# int to float at every magnitude, with the neighbours of each power of two
# and values that fall on ties.
for k in range(0, 128):
    for d in (-3, -2, -1, 0, 1, 2, 3, 5, 7):
        n = (1 << k) + d
        if n <= 0:
            continue
        check('float(%d)' % n, packed(float(n)), bits_of(*word_round(n, 0)))
        check('float(-%d)' % n, packed(float(-n)), bits_of(*word_round(n, 0), True))
    for j in range(1, 5):
        # ties between word values and between single-precision values
        if k > 24:
            n = (1 << k) + (j << (k - 23))
            check('tie %d' % n, packed(float(n)), bits_of(*word_round(n, 0)))
for n in (10**9, 4194308, 4194309, 4194310, 4194311, 16777217, 123456789, 10**10, 10**20, 10**30):
    check('float(%d)' % n, packed(float(n)), bits_of(*word_round(n, 0)))
print('ints', checked, bad)

# Literals n * 10**k whose value the parser computes in one rounding (larger
# exponents and longer digit strings may land one step off).
bad = checked = 0
for n in (1, 3, 7, 12, 99, 123, 4567, 12345, 999999, 1234567, 16777215, 33554431):
    for k in range(0, 11):
        lit = float('%de%d' % (n, k))
        check('%de%d' % (n, k), packed(lit), bits_of(*word_round(n * 10**k, 0)))
print('literals', checked, bad)

# Arithmetic on integers held exactly: sums and products are rounded once.
bad = checked = 0
for a in (1, 3, 1023, 4194303, 4194305, 8388607, 16777215, 2**22 + 1, 2**23 + 3):
    for b in (1, 2, 3, 5, 1000, 4194305):
        fa, fb = float(a), float(b)
        wa = word_round(a, 0)
        wb = word_round(b, 0)
        va = wa[0] << wa[1] if wa[1] >= 0 else wa[0] >> -wa[1]
        vb = wb[0] << wb[1] if wb[1] >= 0 else wb[0] >> -wb[1]
        check('%d+%d' % (a, b), packed(fa + fb), bits_of(*word_round(va + vb, 0)))
        check('%d*%d' % (a, b), packed(fa * fb), bits_of(*word_round(va * vb, 0)))
print('arithmetic', checked, bad)

# Values packed and unpacked come back as the same float.
bad = checked = 0
for x in (1e9, 4194308.0, 0.1, 1.5, 3.0e38, 1e-30, 123.456, -7.25):
    y = struct.unpack('>f', struct.pack('>f', x))[0]
    check('round trip %r' % x, packed(y), packed(x))
    check('as double', struct.unpack('>I', struct.pack('>f', struct.unpack('>d', struct.pack('>d', x))[0]))[0], packed(x))
print('round trips', checked, bad)
print(float(10**9), float(4194308), struct.pack('>f', 1e9).hex(), int(float(2**40 + 2**18)))
