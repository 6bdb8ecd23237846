# Opens each font named on standard input ("PATH MAX_GLYPHS" a line) and
# prints what a program sees of it: the bounding box and the cache bitmap's
# size and depth, or the exception.
import sys

import lvfontio

n = int(sys.stdin.readline())
for _ in range(n):
    path, max_glyphs = sys.stdin.readline().split()
    try:
        f = lvfontio.OnDiskFont(path, int(max_glyphs))
        b = f.bitmap
        w, h = f.get_bounding_box()
        print("ok", w, h, b.width, b.height, b.bits_per_value)
    except Exception as e:
        print("err", type(e).__name__)
