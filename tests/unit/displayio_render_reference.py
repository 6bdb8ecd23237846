# Independent model of the test scene of displayio_render_test.cpp, written
# from the layer rules (topmost visible opaque layer wins; a group scales and
# positions its members; a grid flips in source coordinates, then
# transposes). Prints the expected 12 x 10 RGB565 image as a C array.
W, H = 12, 10

def rgb565(c):
    r, g, b = c >> 16, (c >> 8) & 255, c & 255
    return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3

bmA = [[0, 1, 2, 3], [4, 5, 6, 7]]
pA = [(i * 32) << 16 | (255 - i * 32) << 8 | (i * 16) for i in range(8)]
transA = {3}
bmB = [[1, 0, 2], [3, 1, 0]]
pB = [0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF]
transB = {0}

# layers bottom first: (x1, y1, scale, source width, height, flips, transpose, pixel(sx, sy) -> colour or None)
def grid_a(sx, sy):
    tiles = [0, 1, 0]
    t = tiles[sx // 2]
    v = bmA[sy][t * 2 + sx % 2]
    return None if v in transA else pA[v]

def grid_b(sx, sy):
    v = bmB[sy][sx]
    return None if v in transB else pB[v]

layers = [
    (0, 0, 1, 12, 10, False, False, False, lambda sx, sy: 0x202020),
    (1, 1, 1, 6, 2, True, False, False, grid_a),
    (6, 2, 2, 3, 2, False, True, True, grid_b),
]

def pixel(X, Y):
    for x1, y1, s, sw, sh, fx, fy, tr, src in reversed(layers):
        dw, dh = (sh, sw) if tr else (sw, sh)
        u, v = (X - x1) // s, (Y - y1) // s
        if not (0 <= X - x1 < dw * s and 0 <= Y - y1 < dh * s):
            continue
        sx, sy = (v, u) if tr else (u, v)
        if fx:
            sx = sw - 1 - sx
        if fy:
            sy = sh - 1 - sy
        c = src(sx, sy)
        if c is not None:
            return rgb565(c)
    return 0

rows = [", ".join("0x%04X" % pixel(x, y) for x in range(W)) for y in range(H)]
print("static const uint16_t expected[10][12] = {\n    {" + "},\n    {".join(rows) + "},\n};")
