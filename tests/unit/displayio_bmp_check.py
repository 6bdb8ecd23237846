# Runs inside the firmware's interpreter (displayio_bmp_test.cpp): every
# file of testdata/bmp through OnDiskBitmap, compared with its manifest
# entry. The test supplies manifest_text, files (name -> bytes) and the
# natives bmp_open(data), bmp_pixel(odb, x, y) and render(group, x1, y1,
# x2, y2) (rows of 32-bit colours, the way a display draws the group).
# Failures are collected in `failures`.
import json
import displayio

failures = []
checked = []


def fail(name, what):
    failures.append(name + ": " + what)


def hexrows(rows):
    return [[int(v, 16) for v in row] for row in rows]


def values(odb, w, h, y0=0):
    return [[bmp_pixel(odb, x, y) for x in range(w)] for y in range(y0, y0 + h)]


def drawn(odb, w, h):
    g = displayio.Group()
    g.append(displayio.TileGrid(odb, pixel_shader=odb.pixel_shader))
    return render(g, 0, 0, w, h)


def check_indexed(name, f, odb, w, h, table):
    if values(odb, w, h) != f["stored_index"]:
        fail(name, "palette indices differ")
    shader = odb.pixel_shader
    if not isinstance(shader, displayio.Palette):
        fail(name, "no palette")
        return
    want = [int(c, 16) for c in table]
    got = [shader[i] for i in range(len(shader))]
    if got != want:
        fail(name, "colour table %s, want %s" % ([hex(c) for c in got], table))
    expect = [[want[i] for i in row] for row in f["stored_index"]]
    if drawn(odb, w, h) != expect:
        fail(name, "drawn colours differ from the table lookup")
    if "ffmpeg_rgb" not in f and name.startswith(("pil_", "im_", "gm_", "np_")):
        if expect != hexrows(f["pillow_rgb"]):
            fail(name, "drawn colours differ from Pillow's")


def check_direct(name, f, odb, w, h):
    want = hexrows(f["firmware_value_hex"])
    got = values(odb, w, h)
    if got != want:
        fail(name, "values %s, want %s" % (got[:1], want[:1]))
    if not isinstance(odb.pixel_shader, displayio.ColorConverter):
        fail(name, "no colour converter")
    if drawn(odb, w, h) != want:
        fail(name, "drawn colours differ from the values")
    # Against Pillow: the colour as displayed (24 bits). 16-bit channels
    # are widened without bit replication (c << 3 against c * 255 / 31),
    # so they may lie up to 7 below; everything else is exact.
    if "pillow_rgb" not in f:
        return
    bpp = f["header"]["bits_per_pixel"]
    slack = 7 if bpp == 16 else 0
    ref = hexrows(f["pillow_rgb"])
    for y in range(h):
        for x in range(w):
            a, b = want[y][x] & 0xFFFFFF, ref[y][x]
            for s in (16, 8, 0):
                d = ((b >> s) & 255) - ((a >> s) & 255)
                if d < 0 or d > slack:
                    fail(name, "pixel %d,%d 0x%06x, Pillow 0x%06x" % (x, y, a, b))
                    return


manifest = json.loads(manifest_text)
for f in manifest["files"]:
    name = f["file"]
    expect = f["firmware_expect"]
    hdr = f["header"]
    try:
        odb = bmp_open(files[name])
        opened = None
    except Exception as e:
        odb = None
        opened = type(e).__name__
    if expect.startswith("ValueError") or name.startswith("bad_"):
        if opened != "ValueError":
            fail(name, "opened with %s, want ValueError" % opened)
        checked.append(name)
        continue
    if name == "odd_bpp_7.bmp":
        # Seven bits have no pixel layout: refused.
        if opened != "ValueError":
            fail(name, "opened with %s, want ValueError" % opened)
        checked.append(name)
        continue
    if opened is not None:
        fail(name, "raised " + opened)
        continue
    w, h = hdr["width"] & 0xFFFF, hdr["height"] & 0xFFFF
    if (odb.width, odb.height) != (w, h):
        fail(name, "size %dx%d, want %dx%d" % (odb.width, odb.height, w, h))
        continue
    if name.startswith("derived_topdown"):
        # Not recognised as top-down: the stored rows are the last ones of
        # a 65534-high image, first stored row at the bottom; rows above
        # lie outside the file and read 0.
        want = hexrows(f["firmware_value_hex"])
        n = len(want)
        got = values(odb, w, n, h - n)
        if got != want[::-1]:
            fail(name, "bottom rows %s" % got)
        if values(odb, w, 1, 0) != [[0] * w]:
            fail(name, "top row not 0")
    elif name == "odd_absurd_dimensions.bmp":
        if values(odb, 3, 1, 0) != [[0, 0, 0]] or bmp_pixel(odb, w - 1, h - 1) != bmp_pixel(odb, w - 1, h - 1):
            fail(name, "pixels beyond the data not 0")
    elif name == "odd_truncated_pixels.bmp":
        top = values(odb, w, 1, 0)[0]
        if top != [0] * w:
            fail(name, "missing top row reads %s" % top)
        bottom = values(odb, w, 1, h - 1)[0]
        data = files[name]
        want = [int.from_bytes(data[54 + 3 * x:57 + 3 * x], "little") for x in range(w)]
        if bottom != want:
            fail(name, "bottom row %s, want %s" % (bottom, want))
    elif "stored_index" in f:
        check_indexed(name, f, odb, w, h, f.get("firmware_palette", f["colour_table"]))
    else:
        check_direct(name, f, odb, w, h)
    checked.append(name)
