# TilePaletteMapper: binding to one grid, per-cell tables, argument rules.
import displayio
from tilepalettemapper import TilePaletteMapper


def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


pal = displayio.Palette(4)
m = TilePaletteMapper(pal, 3)
print(m.width, m.height, m.tilegrid, m.pixel_shader is pal)
show(lambda: m[0])
show(lambda: m[0, 0])
bmp = displayio.Bitmap(4, 2, 3)
grid = displayio.TileGrid(bmp, pixel_shader=m, width=3, height=2, tile_width=2, tile_height=2)
print(m.width, m.height, m.tilegrid is grid, grid.pixel_shader is m)
print(m[0], m[4], m[1, 1] == m[4])


def put(i, v):
    m[i] = v


put(4, [2])
print(m[4], m[3], m[5])
put((2, 1), [3, 3, 0])
print(m[5], list(m)[5], len(list(m)))
show(lambda: put(0, [0, 1, 2, 3]))
show(lambda: put(0, [4]))
show(lambda: put(0, [-1]))
show(lambda: put(0, ["1"]))
show(lambda: put(0, (1,)))
show(lambda: put(0, None))
show(lambda: put(6, [0]))
show(lambda: put(-1, [0]))
show(lambda: m[3, 0])
show(lambda: m[0, -1])
show(lambda: m[0:2])


def delete():
    del m[0]


show(delete)
print(m[0])
# A mapper serves one grid for its whole life.
show(lambda: displayio.TileGrid(bmp, pixel_shader=m))
other = displayio.TileGrid(bmp, pixel_shader=pal)
show(lambda: setattr(other, "pixel_shader", m))
print(other.pixel_shader is pal)
# With a colour converter the tables start at 0 and take 24-bit colours.
cm = TilePaletteMapper(displayio.ColorConverter(), 2)
g2 = displayio.TileGrid(bmp, pixel_shader=cm)
print(cm.width, cm.height, cm[0])
cm[0] = [0xFFFFFF, 0x123456]
print(cm[0])


def put_c(v):
    cm[0] = v


show(lambda: put_c([0x1000000]))
show(lambda: TilePaletteMapper(bmp, 2))
show(lambda: TilePaletteMapper(pal))
show(lambda: TilePaletteMapper(pixel_shader=pal, input_color_count=2).width)
