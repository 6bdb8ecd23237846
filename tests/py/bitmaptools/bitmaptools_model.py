#!/usr/bin/env python3
# An independent model of the bitmap drawing rules in plain Python, run on
# CPython: `python3 bitmaptools_model.py > ops.exp`. Bitmaps are lists of
# rows; every rule is written from its description (integer arithmetic as
# described, single precision emulated by rounding after each operation).
import math
import struct

import scenario


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def tdiv(a, b):  # division truncating toward zero
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


class Bitmap:
    def __init__(self, w, h, value_count):
        self.width, self.height = w, h
        bits = 1
        while (value_count - 1) >> bits:
            bits = bits * 2 if bits < 8 else bits + 8
        self.bits = bits
        self.rows = [[0] * w for _ in range(h)]

    def _xy(self, i):
        return (i % self.width, i // self.width) if isinstance(i, int) else i

    def __getitem__(self, i):
        x, y = self._xy(i)
        return self.rows[y][x]

    def __setitem__(self, i, v):
        x, y = self._xy(i)
        self.rows[y][x] = v

    def get(self, x, y):
        return self.rows[y][x] if 0 <= x < self.width and 0 <= y < self.height else 0

    def put(self, x, y, v):
        if 0 <= x < self.width and 0 <= y < self.height:
            if self.bits < 32:
                v &= (1 << self.bits) - 1
            self.rows[y][x] = v

    def fill(self, v):
        for r in self.rows:
            r[:] = [v] * self.width


class Enum:
    def __init__(self, **members):
        self.__dict__.update(members)


class CS:
    RGB565, RGB565_SWAPPED, BGR565, BGR565_SWAPPED, L8 = "565", "565s", "bgr", "bgrs", "l8"


def s8(v, size):
    bits = 8 * size
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


def s16(v):
    return s8(v, 2)


class BT:
    BlendMode = Enum(Normal=0, Screen=1)
    DitherAlgorithm = Enum(Atkinson=0, FloydStenberg=1)

    @staticmethod
    def fill_region(b, x1, y1, x2, y2, value):
        x2 = b.width if x2 is None else x2
        y2 = b.height if y2 is None else y2
        for y in range(min(y1, y2), max(y1, y2)):
            for x in range(min(x1, x2), max(x1, x2)):
                b.put(x, y, value)

    @staticmethod
    def replace_color(b, old, new):
        for x in range(b.width):
            for y in range(b.height):
                if b.get(x, y) == old:
                    b.put(x, y, new)

    @staticmethod
    def _line(b, x0, y0, x1, y1, v):
        if x0 == x1:
            for y in range(max(min(y0, y1), 0), min(max(y0, y1), b.height - 1) + 1):
                b.put(x0, y, v)
            return
        if y0 == y1:
            for x in range(max(min(x0, x1), 0), min(max(x0, x1), b.width - 1) + 1):
                b.put(x, y0, v)
            return
        steep = abs(y1 - y0) > abs(x1 - x0)
        if steep:
            x0, y0, x1, y1 = y0, x0, y1, x1
        if x0 > x1:
            x0, y0, x1, y1 = x1, y1, x0, y0
        dx, dy = x1 - x0, abs(y1 - y0)
        err = dx // 2
        step = 1 if y0 < y1 else -1
        y = y0
        for x in range(x0, x1 + 1):
            if steep:
                b.put(y, x, v)
            else:
                b.put(x, y, v)
            err -= dy
            if err < 0:
                y += step
                err += dx

    @staticmethod
    def draw_line(b, x0, y0, x1, y1, v):
        BT._line(b, x0, y0, x1, y1, v)

    @staticmethod
    def draw_polygon(b, xs, ys, v, close=True):
        conv = (lambda v: s8(v, 1)) if isinstance(xs, (bytes, bytearray)) else s16
        pts = [(conv(xs[i]), conv(ys[i])) for i in range(len(xs))]
        for i in range(len(pts) - 1):
            BT._line(b, *pts[i], *pts[i + 1], v)
        if close and pts:
            BT._line(b, *pts[-1], *pts[0], v)

    @staticmethod
    def draw_circle(b, xc, yc, r, v):
        x, y, d = 0, r, 3 - 2 * r
        while y >= x:
            for px, py in ((x, y), (-x, y), (x, -y), (-x, -y), (y, x), (-y, x), (y, -x), (-y, -x)):
                b.put(xc + px, yc + py, v)
            if d > 0:
                d += 4 * (x - y) + 10
                y -= 1
            else:
                d += 4 * x + 6
            x += 1

    @staticmethod
    def boundary_fill(b, x, y, fill, replaced=None):
        if replaced is None:
            replaced = b.get(x, y)
        if replaced == fill:
            return
        work = [(x, y)]
        while work:
            px, py = work.pop(0)
            if b.get(px, py) != replaced:
                continue
            b.put(px, py, fill)
            if py > 0:
                work.append((px, py - 1))
            if px > 0:
                work.append((px - 1, py))
            if px + 1 < b.width:
                work.append((px + 1, py))
            if py + 1 < b.height:
                work.append((px, py + 1))

    @staticmethod
    def blit(d, s, x, y, x1=0, y1=0, x2=None, y2=None, skip_source_index=None, skip_dest_index=None):
        x2 = s.width if x2 is None else x2
        y2 = s.height if y2 is None else y2
        # Copy through a snapshot: the result of a correctly ordered copy.
        snap = [row[:] for row in s.rows]
        for ry in range(y2 - y1):
            for rx in range(x2 - x1):
                dx, dy = x + rx, y + ry
                if not (0 <= dx < d.width and 0 <= dy < d.height):
                    continue
                v = snap[y1 + ry][x1 + rx]
                if skip_dest_index is not None and d.get(dx, dy) == skip_dest_index:
                    continue
                if skip_source_index is not None and v == skip_source_index:
                    continue
                d.put(dx, dy, v)

    @staticmethod
    def arrayblit(b, data, x1=0, y1=0, x2=None, y2=None, skip_index=None):
        x2 = b.width if x2 is None else x2
        y2 = b.height if y2 is None else y2
        i = 0
        for y in range(y1, y2):
            for x in range(x1, x2):
                v = data[i]
                i += 1
                if skip_index is not None and v == skip_index:
                    continue
                b.put(x, y, v)

    @staticmethod
    def readinto(b, f, bits_per_pixel, element_size=1, reverse_pixels_in_element=False, swap_bytes_in_element=False,
                 reverse_rows=False):
        bpp = bits_per_pixel
        row_bytes = element_size * -(-(b.width * bpp) // (8 * element_size))
        for i in range(b.height):
            row = bytearray(f.read(row_bytes))
            if swap_bytes_in_element and element_size > 1:
                for e in range(0, row_bytes, element_size):
                    row[e:e + element_size] = row[e:e + element_size][::-1]
            y = b.height - 1 - i if reverse_rows else i
            for x in range(b.width):
                if bpp == 1:
                    bit = 7 - x % 8 if reverse_pixels_in_element else x % 8
                    v = row[x // 8] >> bit & 1
                elif bpp == 2:
                    pos = 2 * (3 - x % 4) if reverse_pixels_in_element else 2 * (x % 4)
                    v = row[x // 4] >> pos & 3
                elif bpp == 4:
                    high = (x % 2 == 1) != reverse_pixels_in_element
                    v = row[x // 2] >> 4 if high else row[x // 2] & 15
                elif bpp == 8:
                    v = row[x]
                elif bpp == 16:
                    v = int.from_bytes(row[2 * x:2 * x + 2], "little")
                elif bpp == 24:
                    v = int.from_bytes(row[3 * x:3 * x + 3], "big")
                else:
                    v = int.from_bytes(row[4 * x:4 * x + 4], "little")
                b.put(x, y, v)

    @staticmethod
    def rotozoom(d, s, ox=None, oy=None, dest_clip0=None, dest_clip1=None, px=None, py=None, source_clip0=None,
                 source_clip1=None, angle=None, scale=None, skip_index=None):
        ox = d.width // 2 if ox is None else ox
        oy = d.height // 2 if oy is None else oy
        px = s.width // 2 if px is None else px
        py = s.height // 2 if py is None else py

        def clip(c0, c1, w, h):
            (ax, ay), (bx, by) = c0 or (0, 0), c1 or (w, h)
            ax, bx = sorted((ax, bx))
            ay, by = sorted((ay, by))
            cl = lambda v, m: max(0, min(v, m))
            return cl(ax, w), cl(ay, h), cl(bx, w), cl(by, h)

        d0x, d0y, d1x, d1y = clip(dest_clip0, dest_clip1, d.width, d.height)
        s0x, s0y, s1x, s1y = clip(source_clip0, source_clip1, s.width, s.height)
        angle = f32(angle or 0.0)
        scale = 1.0 if scale is None or scale < 0 else f32(scale)
        sn, c = f32(math.sin(angle)), f32(math.cos(angle))
        w, h = s.width, s.height
        F = f32

        def mul(*v):
            r = v[0]
            for t in v[1:]:
                r = F(r * t)
            return r

        corners = [
            (F(F(F(-mul(c, px, scale)) + mul(sn, py, scale)) + ox), F(F(F(-mul(sn, px, scale)) - mul(c, py, scale)) + oy)),
            (F(F(mul(c, w - px, scale) + mul(sn, py, scale)) + ox), F(F(mul(sn, w - px, scale) - mul(c, py, scale)) + oy)),
            (F(F(mul(c, w - px, scale) - mul(sn, h - py, scale)) + ox), F(F(mul(sn, w - px, scale) + mul(c, h - py, scale)) + oy)),
            (F(F(F(-mul(c, px, scale)) - mul(sn, h - py, scale)) + ox), F(F(F(-mul(sn, px, scale)) + mul(c, h - py, scale)) + oy)),
        ]
        minx, maxx, miny, maxy = d1x, d0x, d1y, d0y
        for cx, cy in corners:
            minx, maxx = min(minx, int(cx)), max(maxx, int(cx))
            miny, maxy = min(miny, int(cy)), max(maxy, int(cy))
        minx, maxx = max(minx, d0x), min(maxx, d1x - 1)
        miny, maxy = max(miny, d0y), min(maxy, d1y - 1)
        dc, ds = F(c / scale), F(sn / scale)
        u_start = F(px - F(F(ox * dc) + F(oy * ds)))
        v_start = F(py - F(F(-ox * ds) + F(oy * dc)))
        rowu = F(u_start + F(miny * ds))
        rowv = F(v_start + F(miny * dc))
        for y in range(miny, maxy + 1):
            u = F(rowu + F(minx * dc))
            v = F(rowv - F(minx * ds))
            for x in range(minx, maxx + 1):
                if s0x <= u < s1x and s0y <= v < s1y:
                    val = s.get(int(u), int(v))
                    if skip_index is None or val != skip_index:
                        d.put(x, y, val)
                u = F(u + dc)
                v = F(v - ds)
            rowu = F(rowu + ds)
            rowv = F(rowv + dc)

    @staticmethod
    def alphablend(d, s1, s2, space, factor_1=None, factor_2=None, blendmode=0, skip_source1_index=None,
                   skip_source2_index=None):
        factor_1 = f32(0.5 if factor_1 is None else factor_1)
        factor_2 = f32(1 - factor_1 if factor_2 is None else factor_2)
        f1, f2 = int(f32(factor_1 * 256)), int(f32(factor_2 * 256))
        alpha = f1 + f2 - tdiv(f1 * f2, 256)

        def mix(a1, a2):
            a, b = f1 * a1, f2 * a2
            r = a + b - tdiv(a * b, 65536) if blendmode == 1 else b + tdiv(a * (256 - f2), 256)
            return tdiv(r, alpha)

        swap = lambda p: (p >> 8) | (p & 255) << 8
        for y in range(d.height):
            for x in range(d.width):
                p1, p2 = s1.get(x, y), s2.get(x, y)
                if space != CS.L8 and space in (CS.RGB565_SWAPPED, CS.BGR565_SWAPPED):
                    p1, p2 = swap(p1), swap(p2)
                k1 = skip_source1_index is not None and p1 == skip_source1_index
                k2 = skip_source2_index is not None and p2 == skip_source2_index
                if k1 and k2:
                    continue
                if space == CS.L8:
                    if k1:
                        r = tdiv(p2 * f2, 256)
                    elif k2:
                        r = tdiv(p1 * f1, 256)
                    else:
                        r = mix(p1, p2)
                    d.put(x, y, max(0, min(255, r)))
                    continue
                if k1 or k2:
                    p, f = (p2, f2) if k1 else (p1, f1)
                    out = (tdiv((p >> 11) * f, 256) << 11) | (tdiv((p >> 5 & 63) * f, 256) << 5) | tdiv((p & 31) * f, 256)
                else:
                    ch = lambda p: ((p >> 8) & 0xF8, (p >> 3) & 0xFC, (p << 3) & 0xFF)
                    r, g, b = (mix(a1, a2) for a1, a2 in zip(ch(p1), ch(p2)))
                    out = ((r << 8) & 0xF800) | ((g << 3) & 0x07E0) | (b >> 3)
                if space in (CS.RGB565_SWAPPED, CS.BGR565_SWAPPED):
                    out = swap(out)
                d.put(x, y, out)

    @staticmethod
    def dither(d, s, space, algorithm=0):
        table = {0: (2, 32, [(2, 0, 32), (-1, 1, 32), (0, 1, 32), (0, 2, 32)]),
                 1: (1, 112, [(-1, 1, 48), (0, 1, 80), (1, 1, 16)])}
        mx, carry, terms = table[algorithm]
        w, h = s.width, s.height

        def lum(p):
            if space == CS.L8:
                return p
            if space in (CS.RGB565_SWAPPED, CS.BGR565_SWAPPED):
                p = (p >> 8) | (p & 255) << 8
            r, g, b = (p >> 8) & 0xF8, (p >> 3) & 0xFC, (p << 3) & 0xFF
            if space in (CS.BGR565, CS.BGR565_SWAPPED):
                r, b = b, r
            return (78 * r + 154 * g + 29 * b) >> 8

        # err[y][x + mx]: the accumulated value of each pixel, guards beside.
        acc = [[0] * (w + 2 * mx) for _ in range(h + 3)]
        for y in range(h):
            for x in range(w):
                acc[y][x + mx] = lum(s.get(x, y))
        err = 0
        for y in range(h):
            order = range(w) if y % 2 == 0 else range(w - 1, -1, -1)
            sign = 1 if y % 2 == 0 else -1
            for x in order:
                v = acc[y][x + mx] + err
                white = v > 127
                e = v - 255 if white else v
                d.put(x, y, (0xFFFF if d.bits == 16 else 1) if white else 0)
                for dx, dy, dl in terms:
                    acc[y + dy][x + sign * dx + mx] += tdiv(e * dl, 256)
                err = s16(tdiv(e * carry, 256))


scenario.run(BT, Bitmap, CS, f32)
