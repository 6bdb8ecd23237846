# Opens each font named on standard input and prints what a program sees of
# it: the bounding box and the cache bitmap's size and depth (or the
# exception), then, for each code point asked for, the glyph a terminal
# drew for it: the two tiles at the start of the line and the pixel values
# of their cells (rows of hex digits, "/" between rows).
#   input: N, then N blocks of "PATH MAX_GLYPHS CODEPOINT..." lines
import sys

import displayio
import lvfontio
import terminalio


def cells_text(bitmap, first, count, w, h):
    return "/".join("".join("%x" % bitmap[x, y] for x in range(first * w, (first + count) * w)) for y in range(h))


n = int(sys.stdin.readline())
for _ in range(n):
    words = sys.stdin.readline().split()
    path, max_glyphs, codes = words[0], int(words[1]), [int(c, 16) for c in words[2:]]
    try:
        f = lvfontio.OnDiskFont(path, max_glyphs)
    except Exception as e:
        print("err", type(e).__name__)
        continue
    b = f.bitmap
    w, h = f.get_bounding_box()
    print("ok", w, h, b.width, b.height, b.bits_per_value)
    # A one-row terminal: each character is written at column 0 and
    # followed by spaces, so the next one overwrites it (releasing its
    # cells); the two first tiles tell where its glyph went.
    pal = displayio.Palette(2)
    grid = displayio.TileGrid(b, pixel_shader=pal, width=8, height=1, tile_width=w, tile_height=h)
    term = terminalio.Terminal(grid, f)
    print(len(codes))
    for c in codes:
        term.write(("\r" + chr(c) + "  ").encode())
        t0, t1 = grid[0, 0], grid[1, 0]
        print("%x %d %d %s %s" % (c, t0, t1, cells_text(b, t0, 1, w, h), cells_text(b, t1, 1, w, h)))
