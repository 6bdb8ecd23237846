# vectorio shapes: construction, properties, contains, argument rules and
# membership in groups. (Drawing and dirty areas:
# tests/unit/displayio_bmp_test.cpp.)
import displayio
import vectorio


def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


p = displayio.Palette(4)
print(sorted(n for n in dir(vectorio) if not n.startswith("_")))
c = vectorio.Circle(pixel_shader=p, radius=1)
print(c.radius, c.x, c.y, c.location, c.color_index, c.hidden, c.pixel_shader is p)
print([(x, y) for y in range(-2, 3) for x in range(-2, 3) if c.contains(x, y)])
c.radius = 2
print(c.contains(1, 1), c.contains(2, 1), c.contains(0, 2))
c.radius = -4
print(c.radius)
c.location = (10, -3)
print(c.x, c.y, c.contains(10, 1), c.contains(10, 2))
c.x = 10
c.y = 5
print(c.location)
c.color_index = 65535
print(c.color_index)
c.color_index = 70000
print(c.color_index)

r = vectorio.Rectangle(pixel_shader=p, width=3, height=2, x=10, y=5, color_index=2)
print(r.width, r.height, r.color_index, [(x, y) for y in range(4, 8) for x in range(9, 14) if r.contains(x, y)])
r.width = -7
r.height = 0
print(r.width, r.height, r.contains(10, 5))

t = vectorio.Polygon(pixel_shader=p, points=[(0, 0), (10, 0), (0, 10)])
print(t.points, t.contains(1, 1), t.contains(9, 9), t.contains(0, 0), t.contains(10, 0), t.contains(5, 4))
t.points = [(0, 10), (10, 0), (0, 0)]
print(t.points, t.contains(1, 1), t.contains(9, 9), t.contains(5, 4))
# A self-crossing star: the winding rule fills its centre.
star = vectorio.Polygon(pixel_shader=p, points=[(0, 4), (8, 4), (1, 9), (4, 0), (7, 9)])
print(star.contains(4, 5), star.contains(0, 0), star.contains(4, 1))

# Argument rules.
show(lambda: vectorio.Circle(p, 3))
show(lambda: vectorio.Circle(pixel_shader=p))
show(lambda: vectorio.Circle(pixel_shader=p, radius=0))
show(lambda: vectorio.Circle(pixel_shader=5, radius=1))
show(lambda: vectorio.Circle(pixel_shader=p, radius=1, x=32768))
show(lambda: vectorio.Rectangle(pixel_shader=p, width=0, height=2))
show(lambda: vectorio.Rectangle(pixel_shader=p, width=1, height=-2))
show(lambda: vectorio.Rectangle(pixel_shader=p, width=1, height=1, y=-32769))
show(lambda: vectorio.Polygon(pixel_shader=p, points=[(0, 0), (1, 1)]))
show(lambda: vectorio.Polygon(pixel_shader=p, points=((0, 0), (1, 1), (2, 0))))
show(lambda: vectorio.Polygon(pixel_shader=p, points=[(0, 0), [1, 1], (2, 0)]))
show(lambda: vectorio.Polygon(pixel_shader=p, points=[(0, 0), (1, 1, 1), (2, 0)]))
show(lambda: vectorio.Polygon(pixel_shader=p, points=[(0, 0), (1, "1"), (2, 0)]))
show(lambda: vectorio.Polygon(pixel_shader=p, points=[(0, 0), (1, 40000), (2, 0)]))


def bad_points():
    t.points = [(0, 0), (1, 1), (2,)]


show(bad_points)
print(t.points, t.contains(0, 0))
show(lambda: setattr(c, "x", 40000))
show(lambda: setattr(c, "location", (1, 2, 3)))
show(lambda: setattr(c, "location", [1, 2]))
show(lambda: setattr(c, "location", (1, "2")))
show(lambda: setattr(c, "location", (1, 99999)))
print(c.location)
show(lambda: setattr(c, "pixel_shader", displayio.Bitmap(1, 1, 2)))
c.pixel_shader = displayio.ColorConverter()
print(type(c.pixel_shader).__name__)
show(lambda: c.contains(0, 32768))

# Groups.
g = displayio.Group()
g.append(c)
g.append(r)
print(len(g), g[0] is c, g.index(r))
show(lambda: g.append(c))
show(lambda: displayio.Group().append(r))
g.remove(c)
g2 = displayio.Group()
g2.append(c)
print(len(g), len(g2))
g.hidden = True
g.hidden = False
print(g.pop() is r, len(g))
