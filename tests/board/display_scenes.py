"""Display scenes for the rendering tests: each scene is plain data that
becomes (a) a program building it with displayio and (b) a reference
picture drawn here with PIL straight from the layering rules (groups place,
scale and hide their members, the topmost opaque pixel wins, tile grids cut
tiles from a bitmap and colour them through a palette, flip and transpose
in the grid's own coordinates, the display rotates the whole picture
clockwise). Nothing here runs the firmware's code."""
from PIL import Image, ImageChops


def bitmap(width, height, values, pixels):
    """pixels(x, y) -> value: the bitmap's contents."""
    return {"width": width, "height": height, "values": values,
            "pixels": [[pixels(x, y) for x in range(width)] for y in range(height)]}


def tilegrid(bmp, palette, width=1, height=1, tile_width=0, tile_height=0, tiles=None, x=0, y=0,
             flip_x=False, flip_y=False, transpose_xy=False, hidden=False, transparent=()):
    tw = tile_width or bmp["width"]
    th = tile_height or bmp["height"]
    return {"kind": "grid", "bitmap": bmp, "palette": list(palette), "transparent": list(transparent),
            "width": width, "height": height, "tile_width": tw, "tile_height": th,
            "tiles": list(tiles) if tiles is not None else [0] * (width * height),
            "x": x, "y": y, "flip_x": flip_x, "flip_y": flip_y, "transpose_xy": transpose_xy,
            "hidden": hidden}


def group(members, scale=1, x=0, y=0, hidden=False):
    return {"kind": "group", "members": members, "scale": scale, "x": x, "y": y, "hidden": hidden}


# --- The program that builds a scene ---------------------------------------

def program(root):
    """Python source defining make_scene() -> (root group, list of grids)."""
    lines = ["import displayio", "", "def make_scene():", "    grids = []"]
    counter = [0]

    def emit(node, indent="    "):
        n = counter[0]
        counter[0] += 1
        if node["kind"] == "group":
            lines.append(f"{indent}g{n} = displayio.Group(scale={node['scale']}, x={node['x']}, y={node['y']})")
            for m in node["members"]:
                child = emit(m, indent)
                lines.append(f"{indent}g{n}.append({child})")
            if node["hidden"]:
                lines.append(f"{indent}g{n}.hidden = True")
            return f"g{n}"
        b = node["bitmap"]
        lines.append(f"{indent}b{n} = displayio.Bitmap({b['width']}, {b['height']}, {b['values']})")
        flat = [v for row in b["pixels"] for v in row]
        lines.append(f"{indent}data{n} = {bytes(flat)!r}" if b["values"] <= 256 else f"{indent}data{n} = {flat!r}")
        lines.append(f"{indent}for i in range({len(flat)}):")
        lines.append(f"{indent}    b{n}[i] = data{n}[i]")
        lines.append(f"{indent}p{n} = displayio.Palette({len(node['palette'])})")
        for i, c in enumerate(node["palette"]):
            lines.append(f"{indent}p{n}[{i}] = {c:#08x}")
        for i in node["transparent"]:
            lines.append(f"{indent}p{n}.make_transparent({i})")
        lines.append(f"{indent}t{n} = displayio.TileGrid(b{n}, pixel_shader=p{n}, width={node['width']}, "
                     f"height={node['height']}, tile_width={node['tile_width']}, "
                     f"tile_height={node['tile_height']}, x={node['x']}, y={node['y']})")
        for i, t in enumerate(node["tiles"]):
            if t != 0:
                lines.append(f"{indent}t{n}[{i}] = {t}")
        for flag in ("flip_x", "flip_y", "transpose_xy", "hidden"):
            if node[flag]:
                lines.append(f"{indent}t{n}.{flag} = True")
        lines.append(f"{indent}grids.append(t{n})")
        return f"t{n}"

    top = emit(root)
    lines.append(f"    return {top}, grids")
    return "\n".join(lines) + "\n"


# --- The reference picture ---------------------------------------------------

def grid_source_pixel(node, lx, ly):
    """The palette colour (or None when transparent) at grid pixel (lx, ly)."""
    tw, th = node["tile_width"], node["tile_height"]
    b = node["bitmap"]
    col = (lx // tw) % node["width"]
    row = (ly // th) % node["height"]
    tile = node["tiles"][row * node["width"] + col]
    per_row = b["width"] // tw
    sx = (tile % per_row) * tw + lx % tw
    sy = (tile // per_row) * th + ly % th
    value = b["pixels"][sy][sx] if sy < b["height"] else 0
    if value >= len(node["palette"]) or value in node["transparent"]:
        return None
    return node["palette"][value]


def draw(node, canvas, ox, oy, scale, width, height):
    """Paints node onto canvas (a dict (x, y) -> colour, logical
    coordinates), bottom layer first, so later members cover earlier ones."""
    if node["hidden"]:
        return
    if node["kind"] == "group":
        gx, gy, s = ox + node["x"] * scale, oy + node["y"] * scale, scale * node["scale"]
        for m in node["members"]:
            draw(m, canvas, gx, gy, s, width, height)
        return
    pw = node["width"] * node["tile_width"]
    ph = node["height"] * node["tile_height"]
    # The grid's extent on the display: transposed grids lie with their
    # x along the display's y.
    ew, eh = (ph, pw) if node["transpose_xy"] else (pw, ph)
    x0, y0 = ox + node["x"] * scale, oy + node["y"] * scale
    for r in range(eh * scale):
        for c in range(ew * scale):
            X, Y = x0 + c, y0 + r
            if not (0 <= X < width and 0 <= Y < height):
                continue
            u, v = c // scale, r // scale
            if node["transpose_xy"]:
                lx, ly = v, u
            else:
                lx, ly = u, v
            if node["flip_x"]:
                lx = pw - 1 - lx
            if node["flip_y"]:
                ly = ph - 1 - ly
            colour = grid_source_pixel(node, lx, ly)
            if colour is not None:
                canvas[(X, Y)] = colour


def reference(root, width, height, rotation=0, background=0x000000):
    """The picture the panel shows (RGB), rotation turning it clockwise."""
    canvas = {}
    draw(root, canvas, 0, 0, 1, width, height)
    img = Image.new("RGB", (width, height), background)
    px = img.load()
    for (x, y), c in canvas.items():
        px[x, y] = ((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF)
    turn = {0: None, 90: Image.Transpose.ROTATE_270, 180: Image.Transpose.ROTATE_180,
            270: Image.Transpose.ROTATE_90}[rotation]
    return img.transpose(turn) if turn is not None else img


def to_rgb565_picture(img):
    """What an RGB565 panel makes of the picture, expanded back to 8 bits a
    channel by repeating the top bits."""
    def expand(v, bits):
        v >>= 8 - bits
        return (v << (8 - bits)) | (v >> (2 * bits - 8))
    bands = [band.point(lambda v, b=b: expand(v, b)) for band, b in zip(img.split(), (5, 6, 5))]
    return Image.merge("RGB", bands)


def to_rgb666_picture(img):
    """What a controller with 18-bit pixel memory shows for 16-bit input:
    each 5-bit channel widened to 6 bits by repeating its top bit, then all
    expanded to 8 bits the same way."""
    def widen(v, bits):
        v >>= 8 - bits
        if bits == 5:
            v = (v << 1) | (v >> 4)
        return (v << 2) | (v >> 4)
    bands = [band.point(lambda v, b=b: widen(v, b)) for band, b in zip(img.split(), (5, 6, 5))]
    return Image.merge("RGB", bands)


def compare(actual, expected, out_prefix):
    """None when equal; else writes both pictures and their difference and
    returns a description."""
    if actual.size != expected.size:
        actual.save(out_prefix + "-actual.png")
        expected.save(out_prefix + "-expected.png")
        return f"size {actual.size} != {expected.size} ({out_prefix}-*.png)"
    diff = ImageChops.difference(actual.convert("RGB"), expected.convert("RGB"))
    box = diff.getbbox()
    if box is None:
        return None
    actual.save(out_prefix + "-actual.png")
    expected.save(out_prefix + "-expected.png")
    diff.point(lambda v: 255 if v else 0).save(out_prefix + "-diff.png")
    count = sum(1 for p in diff.getdata() if p != (0, 0, 0))
    return f"{count} pixels differ within {box} ({out_prefix}-actual/expected/diff.png)"
