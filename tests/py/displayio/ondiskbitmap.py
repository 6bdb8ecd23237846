# OnDiskBitmap on the drive: header parsing, the shader it makes, the
# argument rules and the errors of malformed files. (The pixel values
# against files of independent tools: tests/unit/displayio_bmp_test.cpp.)
import io
import struct
import displayio


def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


def bmp(bpp, w, h, pixels=b"", table=(), header=40, compression=0, colours_used=0, masks=None, magic=b"BM"):
    extra = struct.pack("<III", *masks) if masks is not None else b""
    info = struct.pack("<IiiHHIIiiII", header, w, h, 1, bpp, compression, len(pixels), 2835, 2835, colours_used, 0)
    info += b"\0" * (header - 40) + extra
    pal = b"".join(struct.pack("<I", c) for c in table)
    offset = 14 + len(info) + len(pal)
    return magic + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + pal + pixels


def save(name, data):
    with open(name, "wb") as f:
        f.write(data)
    return name


def describe(odb):
    s = odb.pixel_shader
    kind = type(s).__name__
    colours = [hex(s[i]) for i in range(len(s))] if isinstance(s, displayio.Palette) else []
    return "%dx%d %s %s" % (odb.width, odb.height, kind, colours)


# 1 bit, colour count 0: the two-entry table of the file.
p1 = save("/one.bmp", bmp(1, 10, 2, b"\x80\0\0\0\x40\0\0\0", (0x112233, 0xFFEEDD)))
print(describe(displayio.OnDiskBitmap(p1)))
# Colour count 1: black and white, whatever the table says.
print(describe(displayio.OnDiskBitmap(save("/bw.bmp", bmp(1, 10, 2, b"\0" * 8, (0x123456,), colours_used=1)))))
# 4 bits with 3 colours used: a three-entry palette; the reserved byte is
# not part of a colour.
print(describe(displayio.OnDiskBitmap(save("/four.bmp", bmp(4, 3, 1, b"\x12\x00\0\0", (0xFF0000FF, 0xFF00, 0x7F), colours_used=3)))))
# True colour: a colour converter.
print(describe(displayio.OnDiskBitmap(save("/rgb.bmp", bmp(24, 3, 2, b"\0" * 24)))))
print(describe(displayio.OnDiskBitmap(save("/565.bmp", bmp(16, 2, 1, b"\0" * 4, compression=3, masks=(0xF800, 0x7E0, 0x1F))))))
print(describe(displayio.OnDiskBitmap(save("/v5.bmp", bmp(32, 1, 1, b"\0" * 4, header=124)))))
# Width and height are the low 16 bits of the header fields.
print(describe(displayio.OnDiskBitmap(save("/huge.bmp", bmp(24, 100000, 70000, b"")))))

# A file object opened by the program works as well as a path, and the
# bitmap keeps reading it.
f = open(p1, "rb")
odb = displayio.OnDiskBitmap(f)
grid = displayio.TileGrid(odb, pixel_shader=odb.pixel_shader, tile_width=5, tile_height=1)
print(grid.width, grid.height, grid.tile_width, grid.bitmap is odb)
show(lambda: displayio.TileGrid(odb, pixel_shader=odb.pixel_shader, tile_width=3))

# Only binary files of a FAT volume.
show(lambda: displayio.OnDiskBitmap(io.BytesIO(bmp(24, 1, 1, b"\0" * 4))))
show(lambda: displayio.OnDiskBitmap(open(p1, "r")))
show(lambda: displayio.OnDiskBitmap(42))
show(lambda: displayio.OnDiskBitmap())
show(lambda: displayio.OnDiskBitmap(p1, p1))
show(lambda: displayio.OnDiskBitmap(file=p1))
show(lambda: displayio.OnDiskBitmap("/missing.bmp"))

# Malformed files.
good = bmp(24, 3, 2, b"\0" * 24)
for name, data in (
    ("empty", b""),
    ("short", good[:25]),
    ("magic", b"BX" + good[2:]),
    ("info cut", good[:40]),
    ("header 64", bmp(24, 3, 2, b"\0" * 24, header=64)),
    ("rle8", bmp(8, 2, 1, b"\0" * 4, (0,) * 256, compression=1)),
    ("jpeg", bmp(24, 2, 1, b"\0" * 8, compression=4)),
    ("table cut", bmp(8, 2, 1, b"", (1, 2, 3), colours_used=200)),
    ("table too big", bmp(4, 2, 1, b"\0" * 4, (0,) * 16, colours_used=17)),
    ("masks cut", bmp(16, 1, 1, compression=3)[:60]),
    ("depth 7", bmp(7, 2, 1, b"\0" * 4, (0,) * 5, colours_used=5)),
    ("depth 0", bmp(0, 2, 1, b"\0" * 4)),
):
    print(name, end=": ")
    show(lambda: describe(displayio.OnDiskBitmap(save("/bad.bmp", data))))
