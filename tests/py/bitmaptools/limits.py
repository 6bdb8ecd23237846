# Sizes at the edge of the heap: a clean MemoryError or a finished
# operation, never a crash; a mapper that could not be bound stays unbound.
import displayio, bitmaptools, io
from tilepalettemapper import TilePaletteMapper
def show(label, f):
    try:
        f()
        print(label, "ok")
    except Exception as e:
        print(label, type(e).__name__)
p = displayio.Palette(4)
m = TilePaletteMapper(p, 65535)
show("mapper huge", lambda: displayio.TileGrid(displayio.Bitmap(1, 1, 2), pixel_shader=m, width=1000, height=1000))
print(m.width, m.tilegrid)
m2 = TilePaletteMapper(p, 0)
g = displayio.TileGrid(displayio.Bitmap(1, 1, 2), pixel_shader=m2, width=3)
print(m2[0], m2.width)
wide = displayio.Bitmap(32767, 1, 2)
show("dither wide", lambda: bitmaptools.dither(wide, displayio.Bitmap(32767, 1, 256), displayio.Colorspace.L8))
b = displayio.Bitmap(300, 300, 2)
show("fill big", lambda: bitmaptools.boundary_fill(b, 150, 150, 1))
print(b[0, 0], b[299, 299])
show("readinto wide", lambda: bitmaptools.readinto(wide, io.BytesIO(bytes(8192)), 1))
show("rotozoom big", lambda: bitmaptools.rotozoom(b, b, angle=0.5, scale=3.0))
