# Every bitmap filter on small RGB565 images, with masks, weight records and
# the argument errors; the same program under CPython runs the plain-Python
# model of the formulas (filter_model.py), whose output is the expectation.
try:
    import bitmapfilter
    from displayio import Bitmap, Palette
except ImportError:
    import filter_model as bitmapfilter
    from filter_model import Bitmap, Palette

W, H = 7, 5
seed = 12345


def rnd():
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    return seed >> 8


def image(kind=0):
    b = Bitmap(W, H, 65536)
    for y in range(H):
        for x in range(W):
            if kind == 0:
                b[x, y] = rnd() & 0xFFFF
            else:
                b[x, y] = [0xFFFF, 0x0000, 0x1F00, 0xE007, 0x00F8, 0x1084][(x + y) % 6]
    return b


def show(label, b):
    print(label, " ".join("%04x" % b[x, y] for y in range(b.height) for x in range(b.width)))


def attempt(label, f):
    try:
        f()
        print(label, "no error")
    except Exception as e:
        print(label, type(e).__name__)


src = image()
show("source", src)
mask = Bitmap(W, H, 2)
mask[0, 0] = 1
mask[3, 2] = 1

for label, weights, kw in [
    ("identity", [0, 0, 0, 0, 1, 0, 0, 0, 0], {}),
    ("blur", [1] * 9, {}),
    ("sharpen", [-1, -1, -1, -1, 9, -1, -1, -1, -1], {}),
    ("edges", [0, 1, 0, 1, -4, 1, 0, 1, 0], {}),
    ("one add", [1], {"add": 0.5}),
    ("box5 mul", [1] * 25, {"mul": 0.0625, "add": -0.125}),
    ("emboss", [-2, -1, 0, -1, 1, 1, 0, 1, 2], {"mul": 0.5, "add": 0.25}),
    ("threshold", [1] * 9, {"threshold": True, "offset": 3}),
    ("threshold inv", [1] * 9, {"threshold": True, "offset": -2, "invert": True}),
    ("masked blur", [1] * 9, {"mask": mask}),
]:
    b = image()
    r = bitmapfilter.morph(b, weights, **kw)
    show("morph " + label, b)
print("morph returns its bitmap", r is b)

for label, weights in [
    ("scale 1", bitmapfilter.ChannelScale(1, 1, 1)),
    ("scale half", bitmapfilter.ChannelScale(0.5, 0.25, 2)),
    ("scale offset", bitmapfilter.ChannelScaleOffset(0.5, 0.5, 0.5, 0.25, 0.25, 0.25)),
    ("swap rb", bitmapfilter.ChannelMixer(0, 0, 1, 0, 1, 0, 1, 0, 0)),
    ("grey", bitmapfilter.ChannelMixer(0.25, 0.5, 0.25, 0.25, 0.5, 0.25, 0.25, 0.5, 0.25)),
    ("sepia offset", bitmapfilter.ChannelMixerOffset(0.5, 0.25, 0, 0.125, 0.25, 0.5, 0, 0, 0, 0.25, 0.5, -0.125)),
]:
    b = image()
    bitmapfilter.mix(b, weights)
    show("mix " + label, b)
b = image()
bitmapfilter.mix(b, bitmapfilter.ChannelMixer(0, 0, 1, 0, 1, 0, 1, 0, 0), mask=mask)
show("mix masked", b)
print(bitmapfilter.ChannelScale(1, 2, 3), bitmapfilter.ChannelScaleOffset(1, 2, 3, 4, 5, 6).g_add)

for t in (None, 1.0, 0.25, 0.0):
    for kind in (0, 1):
        b = image(kind)
        if t is None:
            bitmapfilter.solarize(b)
        else:
            bitmapfilter.solarize(b, t)
        show("solarize %s %d" % (t, kind), b)
b = image(1)
bitmapfilter.solarize(b, mask=mask)
show("solarize masked", b)

b = image()
bitmapfilter.lookup(b, lambda v: 1 - v)
show("lookup invert", b)
b = image()
bitmapfilter.lookup(b, (lambda v: v * v, lambda v: 1 - v, lambda v: v), mask=mask)
show("lookup three", b)
b = image()
bitmapfilter.lookup(b, lambda v: 3 * v - 1)
show("lookup clamped", b)

pal = Palette(256)
for i in range(256):
    pal[i] = (i << 16) | ((255 - i) << 8) | ((i * 7) & 0xFF)
b = image()
bitmapfilter.false_color(b, pal)
show("false_color", b)
b = image()
bitmapfilter.false_color(b, pal, mask=mask)
show("false_color masked", b)

table = bitmapfilter.blend_precompute(lambda a, c: 2)
print("precompute 2", len(table), min(table), max(table))
table = bitmapfilter.blend_precompute(lambda a, c: a * c, bytearray(4096))
print("precompute product", sum(table), table[64 * 63 + 63], table[64 * 7 + 9])
s1, s2 = image(), image(1)
d = Bitmap(W, H, 65536)
bitmapfilter.blend(d, s1, s2, lambda a, c: a)
print("blend first copies src1", all(d[x, y] == s1[x, y] for y in range(H) for x in range(W)))
bitmapfilter.blend(d, s1, s2, table)
show("blend product", d)
bitmapfilter.blend(d, s1, s2, lambda a, c: max(a, c), mask=mask)
show("blend max masked", d)

small = Bitmap(3, 3, 256)
attempt("morph 4 weights", lambda: bitmapfilter.morph(image(), [1, 1, 1, 1]))
attempt("morph 8-bit bitmap", lambda: bitmapfilter.morph(small, [1]))
attempt("morph not a bitmap", lambda: bitmapfilter.morph([1, 2], [1]))
attempt("mix plain tuple", lambda: bitmapfilter.mix(image(), (1, 1, 1)))
attempt("lookup two functions", lambda: bitmapfilter.lookup(image(), (abs, abs)))
attempt("false_color 255", lambda: bitmapfilter.false_color(image(), Palette(255)))
attempt("precompute short table", lambda: bitmapfilter.blend_precompute(lambda a, c: a, bytearray(100)))
attempt("blend short table", lambda: bitmapfilter.blend(d, s1, s2, bytearray(10)))
attempt("blend sizes", lambda: bitmapfilter.blend(d, s1, Bitmap(3, 3, 65536), lambda a, c: a))
attempt("blend depth", lambda: bitmapfilter.blend(small, Bitmap(3, 3, 256), Bitmap(3, 3, 256), lambda a, c: a))
attempt("blend not a bitmap", lambda: bitmapfilter.blend(d, s1, None, lambda a, c: a))
