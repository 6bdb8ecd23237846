# terminalio.Terminal over an on-disk font with full-width glyphs (the
# unifont font of testdata/fonts, 8x16 cells, CJK at two cells). Prints one
# line per check; the suite compares them with what it expects.
import displayio
import lvfontio
import terminalio

PATH = "/fonts/unifont_16_bpp1_cjk.bin"
PAL = displayio.Palette(2)


def setup(w, h, max_glyphs):
    font = lvfontio.OnDiskFont(PATH, max_glyphs)
    cw, ch = font.get_bounding_box()
    grid = displayio.TileGrid(font.bitmap, pixel_shader=PAL, width=w, height=h, tile_width=cw, tile_height=ch)
    return font, grid, terminalio.Terminal(grid, font)


def cell_pixels(font, tile):
    cw, ch = font.get_bounding_box()
    b = font.bitmap
    return bytes(b[tile * cw + x, y] for y in range(ch) for x in range(cw))


# A reference drawing of every character, each in a font of its own.
def reference(text):
    ref = {}
    for c in set(text):
        font, grid, t = setup(3, 1, 4)
        t.write(c.encode())
        first = cell_pixels(font, grid[0, 0])
        second = cell_pixels(font, grid[1, 0]) if t.cursor_x == 2 else None
        ref[c] = (t.cursor_x, first, second)
    return ref


font, grid, t = setup(5, 3, 15)
print("box", font.get_bounding_box())
t.write("ab\u65e5c".encode())
g = [grid[x, 0] for x in range(5)]
print("wide", t.cursor_x, g[3] == g[2] + 1, len(set(g[:2] + [g[2], g[4]])))
# A full-width glyph at the last column: a space first, then the glyph on
# the next row.
t.write("\r\n1234\u672c\u8a9e".encode())
print("last column", t.cursor_x, t.cursor_y)

# The cache has exactly one cell per grid cell: whatever is written, every
# cell keeps showing the glyph written into it (a cell's glyph is never
# evicted while shown). A plain model of where the characters land (text
# only, no control characters) says what each cell must show.
text = "\u3042x\u3044y\u3046z\u65e5\u672c\u8a9e\uff21ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
ref = reference(text + " ")
W, H = 6, 3
font, grid, t = setup(W, H, W * H)
model = {(x, y): (" ", 0) for x in range(W) for y in range(H)}
pos = [0, 0, 1]  # x, y, top row


def advance():
    pos[0] += 1
    if pos[0] >= W:
        pos[0] = 0
        pos[1] = (pos[1] + 1) % H
        if pos[1] == pos[2]:
            pos[2] = (pos[2] + 1) % H
            for x in range(W):
                model[(x, pos[1])] = (" ", 0)


skipped = 0
narrow_skipped = 0
for i in range(300):
    c = text[(i * 7) % len(text)]
    before = (dict(model), list(pos))
    if ref[c][0] == 2:
        if pos[0] == W - 1:
            model[(pos[0], pos[1])] = (" ", 0)
            advance()
        model[(pos[0], pos[1])] = (c, 0)
        pos[0] += 1
        model[(pos[0], pos[1])] = (c, 1)
        advance()
    else:
        model[(pos[0], pos[1])] = (c, 0)
        advance()
    old = (t.cursor_x, t.cursor_y)
    t.write(c.encode())
    if (t.cursor_x, t.cursor_y) == old:
        # No two neighbouring cache cells were free for a full-width glyph:
        # the character is skipped like any glyph the font cannot supply,
        # and the cell under the cursor, which gave its glyph back, blank.
        model, pos = before
        model[(pos[0], pos[1])] = (" ", 0)
        skipped += (ref[c][0] == 2)
        narrow_skipped += (ref[c][0] == 1)
    if (t.cursor_x, t.cursor_y) != (pos[0], pos[1]):
        print("diverged", i, repr(c), t.cursor_x, t.cursor_y, pos)
        break
print("model", (t.cursor_x, t.cursor_y) == (pos[0], pos[1]), "narrow skipped", narrow_skipped)
print("info: full-width glyphs skipped for want of two free neighbouring cache cells:", skipped)
bad = [k for k, (c, half) in model.items() if cell_pixels(font, grid[k]) != ref[c][1 + half]]
print("kept", bad)
