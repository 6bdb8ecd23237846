# terminalio.Terminal on tile grids over the built-in font: the tiles it
# writes are read back as text (tile i is character 0x20 + i).
import displayio
import fontio
import terminalio

FONT = terminalio.FONT
PAL = displayio.Palette(2)


def grid(w, h):
    return displayio.TileGrid(FONT.bitmap, pixel_shader=PAL, width=w, height=h, tile_width=6, tile_height=12)


def rows(g):
    return ["".join(chr(g[x, y] + 32) for x in range(g.width)) for y in range(g.height)]


def show(label, t, g):
    print(label, t.cursor_x, t.cursor_y, rows(g))


# The font.
print(type(FONT) is fontio.BuiltinFont, FONT.get_bounding_box(), FONT.bitmap.width, FONT.bitmap.height)
g = FONT.get_glyph(ord("A"))
print(isinstance(g, tuple), len(g), g.tile_index, g.width, g.height, g.dx, g.dy, g.shift_x, g.shift_y)
print(g.bitmap is FONT.bitmap, g[1], tuple(g)[2:])
print([FONT.get_glyph(c) for c in (0x1F, 0x7F, 0xE9, -5, 0x1F40D)])
print([FONT.get_glyph(c).tile_index for c in (0x20, 0x7E)])
# "A" has ink, the space has none.
ink = lambda i: sum(FONT.bitmap[x, y] for x in range(6 * i, 6 * i + 6) for y in range(12))
print(ink(0), ink(33) > 10)
print(fontio.Glyph(1, 2, 3, 4, 5, 6, 7, 8).shift_y)

# abc, CR, ESC [K: an empty line, cursor at column 0.
a = grid(8, 4)
t = terminalio.Terminal(a, FONT)
print(t.write(b"abc\r\x1b[K"))
show("erase", t, a)

# A title goes to the status bar only; a second title replaces the first;
# one longer than the bar is cut.
bar = grid(6, 1)
a = grid(8, 3)
t = terminalio.Terminal(a, FONT, status_bar=bar)
t.write(b"\x1b]0;title\x1b\\x")
print("title", rows(bar), rows(a), t.cursor_x)
t.write(b"\x1b]0;ab\x1b\\")
print("retitle", rows(bar))
t.write(b"\x1b]0;0123456789\x1b\\")
print("cut", rows(bar))
# Another command number is swallowed without touching the bar.
t.write(b"\x1b]2;other\x1b\\y")
print("osc2", rows(bar), rows(a))
# The title may arrive in pieces, its end too.
t.write(b"\x1b]0;")
t.write("\U0001f40d".encode())
t.write(b"pi")
t.write(b"\x1b")
t.write(b"\\z")
print("pieces", rows(bar), rows(a))

# Characters the font lacks are skipped without moving the cursor.
a = grid(8, 2)
t = terminalio.Terminal(a, FONT)
t.write("a\u00e9b\U0001f40dc\x7fd".encode())
show("missing", t, a)
# Broken UTF-8: stray continuation bytes, a cut character, a bad lead byte.
t.write(b"\r\x1b[K\x80e\xc3f\xffg\xe2\x82h")
show("utf8", t, a)

# Control characters: BS, TAB (four spaces), other controls ignored.
a = grid(10, 2)
t = terminalio.Terminal(a, FONT)
t.write(b"ab\x08c\x00\x07\x0c\tz")
show("controls", t, a)
t.write(b"\r\x08q")
show("bs at 0", t, a)

# The cursor starts on storage row 0, the bottom line (the grid shows row 1
# first). A line feed from the bottom scrolls: the grid's top row advances,
# the new bottom row is blanked, no tile moves.
a = grid(4, 3)
t = terminalio.Terminal(a, FONT)
t.write(b"r0\r\n")
show("lf1", t, a)
t.write(b"r1\r\nr2\r\n")
show("lf3", t, a)
t.write(b"r3")
show("r3", t, a)
# Wrapping at the last column also scrolls, and leaves the cursor at column 0.
t.write(b"xxyyyy")
show("wrap", t, a)
# LF alone keeps the column except when it scrolls (column 0 then).
t.write(b"\x1b[2Jab\n")
show("lf col", t, a)

# ESC [ n D: left by n, stopping at 0; ESC [ D moves nothing.
a = grid(10, 2)
t = terminalio.Terminal(a, FONT)
t.write(b"abcdef\x1b[2DX\x1b[DY\x1b[99DZ")
show("left", t, a)

# ESC [ row ; col H: 1-based from the shown top row, 0 as 1, clamped.
a = grid(5, 3)
t = terminalio.Terminal(a, FONT)
t.write(b"\x1b[1;1HA\x1b[2;3HB\x1b[0;0HC\x1b[9;9HD\x1b[3HE")
show("home", t, a)
# ESC [ 2 J clears and resets the top row; other J arguments do nothing.
t.write(b"\x1b[1J\x1b[J")
show("J ignored", t, a)
t.write(b"\x1b[2JQ\x1b[1;2HR")
show("2J", t, a)

# Skipped sequences: private modes, attributes, other final letters.
a = grid(12, 2)
t = terminalio.Terminal(a, FONT)
t.write(b"a\x1b[?25lb\x1b[1;31mc\x1b[2Ed\x1bce\x1b[5Ff\x1b[Gg")
show("skipped", t, a)

# Huge and malformed numbers: at most five digits of the first number, the
# second read to the sequence's twelfth character; the rest ends the
# sequence.
a = grid(6, 3)
t = terminalio.Terminal(a, FONT)
t.write(b"\x1b[99999999999999;99999999999999Hx")
show("huge", t, a)
t.write(b"\x1b[2J\x1b[;4Hy\x1b[2;Hz\x1b[;;;H\x1b[")
show("odd", t, a)
t.write(b"w")
show("after cut", t, a)
# A control character inside a sequence ends it and still acts.
t.write(b"\x1b[2J\x1b[2\nA\x1b[?1\rB")
show("control in seq", t, a)
# A sequence split across writes still acts.
t.write(b"\x1b[2J\x1b")
t.write(b"[3")
t.write(b";2")
t.write(b"Hs")
show("split", t, a)

# A one-row area: every line feed starts the same row afresh.
a = grid(3, 1)
t = terminalio.Terminal(a, FONT)
t.write(b"abc")
show("one row", t, a)
t.write(b"de\nf")
show("one row lf", t, a)

# A grid over a bitmap with fewer tiles than the font skips what it lacks.
small = displayio.Bitmap(12, 12, 1)
s = displayio.TileGrid(small, pixel_shader=PAL, width=3, height=2, tile_width=6, tile_height=12)
t = terminalio.Terminal(s, FONT)
t.write(b" !\"#A")
print("small", [s[i] for i in range(6)], t.cursor_x)

for bad in ((None, FONT), (grid(2, 2), None), (grid(2, 2), 5)):
    try:
        terminalio.Terminal(*bad)
    except TypeError:
        print("TypeError")
try:
    terminalio.Terminal(grid(2, 2), FONT, status_bar=FONT)
except TypeError:
    print("TypeError status_bar")
