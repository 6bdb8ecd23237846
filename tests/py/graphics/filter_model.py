# Plain-Python stand-ins for displayio.Bitmap, displayio.Palette and the
# bitmapfilter functions, written from the filters' integer formulas. The
# filter tests import them only where the real modules are missing (CPython),
# so CPython's output of a test is an independent expectation.
from collections import namedtuple


class Bitmap:
    def __init__(self, width, height, value_count):
        self.width = width
        self.height = height
        bits = 1
        while (value_count - 1) >> bits:
            bits = bits * 2 if bits < 8 else bits + 8
        self.bits_per_value = bits
        self.v = [0] * (width * height)

    def __getitem__(self, xy):
        x, y = xy
        return self.v[y * self.width + x]

    def __setitem__(self, xy, value):
        x, y = xy
        self.v[y * self.width + x] = value


class Palette:
    def __init__(self, n):
        self.c = [0] * n

    def __len__(self):
        return len(self.c)

    def __setitem__(self, i, colour):
        self.c[i] = colour


ChannelScale = namedtuple("ChannelScale", ["r", "g", "b"])
ChannelScaleOffset = namedtuple("ChannelScaleOffset", ["r", "g", "b", "r_add", "g_add", "b_add"])
ChannelMixer = namedtuple("ChannelMixer", ["rr", "rg", "rb", "gr", "gg", "gb", "br", "bg", "bb"])
ChannelMixerOffset = namedtuple("ChannelMixerOffset",
                                ["rr", "rg", "rb", "r_add", "gr", "gg", "gb", "g_add", "br", "bg", "bb", "b_add"])


def _swap(p):
    return ((p & 0xff) << 8) | (p >> 8)


def _split(p):
    c = _swap(p)
    return (c >> 11) & 31, (c >> 5) & 63, c & 31


def _pack(r, g, b):
    return _swap((r << 11) | (g << 5) | b)


def _luma(r5, g6, b5):
    return (38 * ((r5 << 3) | (r5 >> 2)) + 75 * ((g6 << 2) | (g6 >> 4)) + 15 * ((b5 << 3) | (b5 >> 2))) >> 7


def _clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def _round(x):
    # half away from zero, as the firmware's fixed-point conversion
    return int(x + 0.5) if x >= 0 else -int(-x + 0.5)


def _check(bitmap, name):
    if not isinstance(bitmap, Bitmap):
        raise TypeError(name)
    if bitmap.bits_per_value != 16:
        raise ValueError(name)


def _masked(mask, x, y):
    return mask is not None and mask[x, y] != 0


def morph(bitmap, weights, mul=None, add=0, threshold=False, offset=0, invert=False, mask=None):
    _check(bitmap, "bitmap")
    n = len(weights)
    k = 1
    while (k + 2) * (k + 2) <= n:
        k += 2
    if k * k != n:
        raise ValueError("weights")
    if mul is None:
        s = sum(weights)
        mul = 1 / s if s else 1
    m = _round(mul * 65536)
    b = _round(add * 63 * 65536)
    r = k // 2
    w, h = bitmap.width, bitmap.height
    out = {}
    for y in range(h):
        for x in range(w):
            if _masked(mask, x, y):
                continue
            sr = sg = sb = 0
            i = 0
            for j in range(-r, r + 1):
                for q in range(-r, r + 1):
                    pr, pg, pb = _split(bitmap[_clamp(x + q, 0, w - 1), _clamp(y + j, 0, h - 1)])
                    sr += weights[i] * pr
                    sg += weights[i] * pg
                    sb += weights[i] * pb
                    i += 1
            rr = _clamp((b + m * sr) >> 16, 0, 31)
            gg = _clamp((2 * b + m * sg) >> 16, 0, 63)
            bb = _clamp((b + m * sb) >> 16, 0, 31)
            if threshold:
                above = (_luma(rr, gg, bb) - offset < _luma(*_split(bitmap[x, y]))) != invert
                out[x, y] = 0xffff if above else 0
            else:
                out[x, y] = _pack(rr, gg, bb)
    for xy, v in out.items():
        bitmap[xy] = v
    return bitmap


def mix(bitmap, weights, mask=None):
    _check(bitmap, "bitmap")
    t = type(weights)
    wt = [0.0] * 12
    places = {ChannelScale: (0, 5, 10), ChannelScaleOffset: (0, 5, 10, 3, 7, 11),
              ChannelMixer: (0, 1, 2, 4, 5, 6, 8, 9, 10), ChannelMixerOffset: tuple(range(12))}
    if t not in places:
        raise ValueError("weights")
    for i, at in enumerate(places[t]):
        wt[at] = weights[i]
    rb = (65536, 32768, 65536, 31 * 65535)
    gs = (131072, 65536, 131072, 63 * 65535)
    fx = [_round(wt[i] * (gs if i // 4 == 1 else rb)[i % 4]) for i in range(12)]
    for y in range(bitmap.height):
        for x in range(bitmap.width):
            if _masked(mask, x, y):
                continue
            c = _split(bitmap[x, y])
            o = [(fx[4 * k] * c[0] + fx[4 * k + 1] * c[1] + fx[4 * k + 2] * c[2] + fx[4 * k + 3]) >> 16
                 for k in range(3)]
            bitmap[x, y] = _pack(_clamp(o[0], 0, 31), _clamp(o[1], 0, 63), _clamp(o[2], 0, 31))
    return bitmap


def solarize(bitmap, threshold=0.5, mask=None):
    _check(bitmap, "bitmap")
    t = _round(threshold * 256)
    for y in range(bitmap.height):
        for x in range(bitmap.width):
            if _masked(mask, x, y):
                continue
            r5, g6, b5 = _split(bitmap[x, y])
            luma = _luma(r5, g6, b5)
            if luma <= t:
                continue
            r8, g8, b8 = (r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2)
            yy = _clamp(2 * t - luma, 0, 255)
            u = (64 * b8 - 43 * g8 - 21 * r8) >> 7
            v = (64 * r8 - 54 * g8 - 10 * b8) >> 7
            r = _clamp(yy + ((91881 * v) >> 16), 0, 255)
            g = _clamp(yy - ((22554 * u + 46802 * v) >> 16), 0, 255)
            b = _clamp(yy + ((116130 * u) >> 16), 0, 255)
            bitmap[x, y] = _pack(r >> 3, g >> 2, b >> 3)
    return bitmap


def lookup(bitmap, lookup, mask=None):
    _check(bitmap, "bitmap")
    funs = (lookup,) * 3 if callable(lookup) else lookup
    if not isinstance(funs, tuple) or len(funs) != 3:
        raise ValueError("lookup")
    tables = [[_clamp(_round(top * f(i / top)), 0, top) for i in range(top + 1)]
              for f, top in zip(funs, (31, 63, 31))]
    for y in range(bitmap.height):
        for x in range(bitmap.width):
            if not _masked(mask, x, y):
                r, g, b = _split(bitmap[x, y])
                bitmap[x, y] = _pack(tables[0][r], tables[1][g], tables[2][b])
    return bitmap


def false_color(bitmap, palette, mask=None):
    _check(bitmap, "bitmap")
    if len(palette) != 256:
        raise ValueError("palette")
    cols = [(((c >> 16) & 0xff) >> 3) << 11 | (((c >> 8) & 0xff) >> 2) << 5 | ((c & 0xff) >> 3) for c in palette.c]
    for y in range(bitmap.height):
        for x in range(bitmap.width):
            if not _masked(mask, x, y):
                bitmap[x, y] = _swap(cols[_luma(*_split(bitmap[x, y]))])
    return bitmap


def blend_precompute(lookup, table=None):
    if table is None:
        table = bytearray(4096)
    if not isinstance(table, bytearray) or len(table) != 4096:
        raise TypeError("table")
    for i in range(64):
        for j in range(64):
            r = lookup(i * (1 / 63), j * (1 / 63))
            table[i * 64 + j] = 0 if r < 0 else 63 if r > 1 else _round(63 * r)
    return table


def blend(dest, src1, src2, lookup, mask=None):
    for b, n in ((dest, "dest"), (src1, "src1"), (src2, "src2")):
        if not isinstance(b, Bitmap):
            raise TypeError(n)
    for b in (src1, src2):
        if (b.width, b.height, b.bits_per_value) != (dest.width, dest.height, dest.bits_per_value):
            raise ValueError("size")
    for b, n in ((dest, "dest"), (src1, "src1"), (src2, "src2")):
        _check(b, n)
    if callable(lookup):
        lookup = blend_precompute(lookup)
    if not isinstance(lookup, (bytes, bytearray)) or len(lookup) != 4096:
        raise TypeError("table")
    six = lambda v: (v << 1) | (v & 1)
    for y in range(dest.height):
        for x in range(dest.width):
            if _masked(mask, x, y):
                dest[x, y] = src1[x, y]
                continue
            a, c = _split(src1[x, y]), _split(src2[x, y])
            dest[x, y] = _pack(lookup[six(a[0]) * 64 + six(c[0])] >> 1, lookup[a[1] * 64 + c[1]],
                               lookup[six(a[2]) * 64 + six(c[2])] >> 1)
    return dest
