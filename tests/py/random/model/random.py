# A model of the board's generator written from its description, run by
# CPython to produce the expected output of the random tests:
#     PYTHONPATH=tests/py/random/model python3 tests/py/random/random_yasmarang.py
M = 0xFFFFFFFF
_s = {"pad": 0xEDA4BABA, "n": 69, "d": 233, "dat": 0}


def _step():
    s = _s
    assert s["pad"] != 0xEDA4BABA, "the model covers seeded use only"
    t = (s["pad"] + s["dat"] + s["d"] * s["n"]) & M
    s["pad"] = ((t << 3) | (t >> 29)) & M
    s["n"] = s["pad"] | 2
    s["d"] ^= ((s["pad"] >> 1) | (s["pad"] << 31)) & M
    s["dat"] = (s["dat"] ^ (s["d"] >> 8) ^ s["pad"] ^ 1) & 0xFF
    return (s["pad"] ^ (s["d"] << 5) ^ (s["pad"] >> 18) ^ (s["dat"] << 1)) & M


def seed(n):
    _s.update(pad=n & M, n=69, d=233, dat=0)


def getrandbits(k):
    if not 0 <= k <= 32:
        raise ValueError
    return 0 if k == 0 else _step() & ((1 << k) - 1)


def _randrange(start, stop, step):
    n = int((stop + step - start - 1) / step) if step > 0 else int((stop + step - start + 1) / step)
    mask = 1
    while mask < n:
        mask = (mask << 1) | 1
    while True:
        v = _step() & mask
        if v < n:
            return start + step * v


def randrange(a, b=None, step=None):
    if b is None:
        if a <= 0:
            raise ValueError
        return _randrange(0, a, 1)
    if step is None:
        if a >= b:
            raise ValueError
        return _randrange(a, b, 1)
    if step == 0 or (step > 0 and a >= b) or (step < 0 and a <= b):
        raise ValueError
    return _randrange(a, b, step)


def randint(a, b):
    if b < a:
        raise ValueError
    return _randrange(a, b + 1, 1)


def choice(seq):
    if len(seq) == 0:
        raise IndexError
    return seq[_randrange(0, len(seq), 1)]


def _f32(x):
    import struct
    return struct.unpack("<f", struct.pack("<f", x))[0]


def _box(x):
    # A float value word keeps 30 bits of the single-precision value: the
    # value is rounded to the nearest one with the two lowest mantissa bits
    # clear (ties to even), a carry stepping the exponent.
    import struct
    b = struct.unpack("<I", struct.pack("<f", x))[0]
    if (b & 0x7F800000) != 0x7F800000:
        b = ((b + 1 + ((b >> 2) & 1)) & ~3) & 0xFFFFFFFF
    return struct.unpack("<f", struct.pack("<I", b))[0]


def _random_raw():
    return (_step() & 0x7FFFFF) / (1 << 23)


def random():
    return _box(_random_raw())


def uniform(a, b):
    return _box(_f32(_f32(_f32(b - a) * _random_raw()) + a))
