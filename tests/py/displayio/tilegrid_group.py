# TileGrid and Group: construction, cells, properties, membership rules.
import displayio

def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)

bmp = displayio.Bitmap(12, 8, 4)  # 3 x 2 tiles of 4 x 4
pal = displayio.Palette(4)
g = displayio.TileGrid(bmp, pixel_shader=pal, width=5, height=2, tile_width=4, tile_height=4, default_tile=2, x=3, y=-1)
print(g.width, g.height, g.tile_width, g.tile_height, g.x, g.y, g.hidden, g.flip_x, g.flip_y, g.transpose_xy)
print(g.bitmap is bmp, g.pixel_shader is pal, [g[i] for i in range(10)])
g[7] = 5
g[4, 0] = 1
print(g[2, 1], g[7], g[4], g[4, 0])
show(lambda: g[10])
show(lambda: g[5, 0])
show(lambda: g[0, 2])
def put(i, v):
    g[i] = v
show(lambda: put(0, 6))
show(lambda: put(0, -1))
show(lambda: g[0:1])
print(g.contains((3, -1, 0)), g.contains((22, 6, 0)), g.contains((23, 0, 0)), g.contains((2, 0, 0)), g.contains((3, 7, 9)))
g.x = 10
g.flip_x = True
g.transpose_xy = True
g.hidden = True
print(g.x, g.flip_x, g.transpose_xy, g.hidden)

# whole-bitmap tiles by default
one = displayio.TileGrid(bmp, pixel_shader=displayio.ColorConverter())
print(one.width, one.height, one.tile_width, one.tile_height, one[0])
show(lambda: displayio.TileGrid(bmp, pixel_shader=pal, tile_width=5))
show(lambda: displayio.TileGrid(bmp, pixel_shader=pal, tile_height=3))
show(lambda: displayio.TileGrid(pal, pixel_shader=pal))
show(lambda: displayio.TileGrid(bmp, pixel_shader=bmp))
def set_bitmap(b):
    one.bitmap = b
show(lambda: set_bitmap(displayio.Bitmap(12, 9, 2)))
set_bitmap(displayio.Bitmap(12, 8, 2))
def set_shader(s):
    one.pixel_shader = s
show(lambda: set_shader(5))
set_shader(pal)
print(one.pixel_shader is pal)

# tile storage: 256 tiles in the bitmap need 16-bit entries
big = displayio.Bitmap(256, 1, 2)
t = displayio.TileGrid(big, pixel_shader=pal, width=3, height=1, tile_width=1, tile_height=1, default_tile=300)
print([t[i] for i in range(3)])
t[1] = 255
print(t[1])
def put_big(v):
    t[0] = v
show(lambda: put_big(256))

# groups
grp = displayio.Group(scale=2, x=1, y=2)
print(len(grp), bool(grp), grp.scale, grp.x, grp.y, grp.hidden)
a = displayio.TileGrid(bmp, pixel_shader=pal)
b = displayio.TileGrid(bmp, pixel_shader=pal)
c = displayio.TileGrid(bmp, pixel_shader=pal)
grp.append(a)
grp.insert(0, b)
grp.insert(2, c)
print(len(grp), bool(grp), grp.index(b), grp.index(a), grp.index(c), grp[0] is b, grp[-1] is c)
show(lambda: grp.insert(4, displayio.TileGrid(bmp, pixel_shader=pal)))
show(lambda: grp.append(a))
inner = displayio.Group()
show(lambda: inner.append(a))
def replace_self():
    grp[0] = grp[0]
show(replace_self)
show(lambda: grp.append(5))
show(lambda: grp.index(inner))
show(lambda: grp.remove(inner))
print(grp.pop() is c, len(grp))
inner.append(c)
grp.append(inner)
show(lambda: inner.append(grp))
show(lambda: inner.append(inner))
show(lambda: grp.append(inner))
del grp[0]
print(len(grp), grp[0] is a, [type(m).__name__ for m in grp])
grp[0] = b
print(grp[0] is b, grp.index(inner))
inner.append(a)
grp.remove(inner)
print(len(grp), len(inner))
show(lambda: grp[0:1])
show(lambda: grp[5])
show(lambda: displayio.Group(scale=0))
show(lambda: displayio.Group(scale=32768))
def set_scale(s):
    grp.scale = s
show(lambda: set_scale(0))
grp.scale = 3
grp.hidden = True
grp.x = -4
print(grp.scale, grp.hidden, grp.x)

# sort reorders members in place
s = displayio.Group()
for x in (3, 1, 2):
    s.append(displayio.TileGrid(bmp, pixel_shader=pal, x=x))
s.sort(key=lambda m: m.x)
print([m.x for m in s])
s.sort(key=lambda m: m.x, reverse=True)
print([m.x for m in s])

# subclasses are layers too
class MyGroup(displayio.Group):
    pass
class MyGrid(displayio.TileGrid):
    pass
mg = MyGroup(scale=2)
mg.append(MyGrid(bmp, pixel_shader=pal))
s.append(mg)
print(len(s), type(s[-1]).__name__, mg.scale, type(mg[0]).__name__)

# a grid whose tile table cannot fit fails cleanly
show(lambda: displayio.TileGrid(displayio.Bitmap(1, 1, 2), pixel_shader=pal, width=32767, height=32767))
print(len(s))
