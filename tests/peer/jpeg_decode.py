# Decodes each JPEG named on standard input ("NAME" lines after a count) at
# the four scales into bitmaps of the scaled size; prints per file and scale
# "ok W H HEX" (the bitmap's storage), or "err open|decode TYPE ARGS".
import sys

import displayio
import jpegio

d = jpegio.JpegDecoder()
for _ in range(int(sys.stdin.readline())):
    name = sys.stdin.readline().strip()
    for scale in range(4):
        try:
            w, h = d.open("/" + name)
        except Exception as e:
            print("err open", type(e).__name__, e.args)
            continue
        div = 1 << scale
        w, h = (w + div - 1) // div, (h + div - 1) // div
        b = displayio.Bitmap(w, h, 65536)
        try:
            d.decode(b, scale=scale)
        except Exception as e:
            print("err decode", type(e).__name__, e.args)
            continue
        print("ok", w, h, bytes(memoryview(b)).hex())
