# The operations of ops.py, written once: ops.py runs them on the firmware's
# bitmaptools; bitmaptools_model.py runs them on an independent model in
# plain Python (written from the drawing rules) and prints ops.exp.
# bt is the module, Bitmap the bitmap type, cs the colour-space
# enumeration, f32 rounds a number to single precision (identity on the
# board, whose floats are single precision).
import math


def dump(label, b):
    rows = []
    for y in range(b.height):
        rows.append(" ".join("%x" % b[x, y] for x in range(b.width)))
    print(label + ":", " | ".join(rows))


def pattern(Bitmap, w, h, values):
    b = Bitmap(w, h, values)
    for y in range(h):
        for x in range(w):
            b[x, y] = (x * 7 + y * 3 + x * y) % values
    return b


def run(bt, Bitmap, cs, f32):
    b = Bitmap(8, 6, 4)
    bt.fill_region(b, 1, 1, 4, 3, 2)
    bt.fill_region(b, 6, 4, None, None, 3)
    dump("fill_region", b)
    bt.replace_color(b, 2, 1)
    dump("replace_color", b)

    b = Bitmap(12, 9, 2)
    bt.draw_line(b, 0, 0, 4, 2, 1)
    bt.draw_line(b, 11, 0, 9, 8, 1)
    bt.draw_line(b, -5, 6, 20, 6, 1)
    bt.draw_line(b, 7, -3, 7, 30, 1)
    bt.draw_line(b, -10, -10, 30, 5, 1)
    bt.draw_line(b, 3, 8, 3, 8, 1)
    dump("draw_line", b)

    b = Bitmap(11, 11, 4)
    bt.draw_circle(b, 5, 5, 2, 1)
    bt.draw_circle(b, 5, 5, 5, 2)
    bt.draw_circle(b, 0, 10, 3, 3)
    bt.draw_circle(b, 9, 1, 0, 3)
    dump("draw_circle", b)

    b = Bitmap(10, 8, 4)
    bt.draw_polygon(b, bytearray([1, 8, 5]), bytearray([1, 2, 7]), 1)
    bt.draw_polygon(b, bytearray([0, 9, 9]), bytearray([7, 7, 0]), 2, False)
    bt.draw_polygon(b, bytes([3]), bytes([4]), 3)
    bt.draw_polygon(b, bytearray([200, 4]), bytearray([5, 5]), 1, close=False)
    import array

    bt.draw_polygon(b, array.array("h", [-300, 9, 30000]), array.array("h", [0, 3, 0]), 3)
    bt.draw_polygon(b, array.array("i", [7, 7]), array.array("i", [-100000, 100]), 2, False)
    dump("draw_polygon", b)

    b = Bitmap(9, 7, 4)
    bt.draw_line(b, 0, 3, 8, 3, 1)
    bt.draw_line(b, 4, 0, 4, 6, 1)
    bt.draw_circle(b, 4, 3, 2, 1)
    bt.boundary_fill(b, 0, 0, 2)
    bt.boundary_fill(b, 4, 3, 3, 1)
    bt.boundary_fill(b, 8, 6, 2)
    dump("boundary_fill", b)

    src = pattern(Bitmap, 7, 5, 16)
    d = Bitmap(9, 8, 16)
    d.fill(15)
    bt.blit(d, src, 1, 2)
    dump("blit", d)
    d.fill(15)
    bt.blit(d, src, 5, 4, x1=1, y1=1, x2=6, y2=4, skip_source_index=0)
    dump("blit_clip_skip_source", d)
    d = pattern(Bitmap, 9, 8, 16)
    bt.blit(d, src, 0, 0, skip_dest_index=3)
    dump("blit_skip_dest", d)
    d = pattern(Bitmap, 9, 8, 16)
    bt.blit(d, d, 1, 1, x1=0, y1=0, x2=7, y2=6)
    dump("blit_self_down_right", d)
    d = pattern(Bitmap, 9, 8, 16)
    bt.blit(d, d, 0, 0, x1=2, y1=1)
    dump("blit_self_up_left", d)

    b = Bitmap(4, 5, 256)
    bt.arrayblit(b, bytearray(range(10, 16)), 1, 1, 3, 4)
    dump("arrayblit", b)
    b = Bitmap(3, 2, 16)
    bt.arrayblit(b, bytearray([1, 2, 0x13, 4, 5, 6]), skip_index=5)
    dump("arrayblit_mask_skip", b)

    # Rotation and scaling.
    src = pattern(Bitmap, 6, 4, 16)
    for label, kw in (
        ("rotozoom", {}),
        ("rotozoom_skip", {"skip_index": 3}),
        ("rotozoom_turn", {"angle": 0.375}),
        ("rotozoom_turn_back", {"angle": -1.25, "scale": 0.75}),
        ("rotozoom_turn_scaled", {"angle": f32(2.0), "scale": 1.5, "skip_index": 0}),
        ("rotozoom_scale2", {"scale": 2.0}),
        ("rotozoom_scale_half", {"scale": 0.5}),
        ("rotozoom_negative_scale", {"scale": -2.0}),
        ("rotozoom_pivots", {"ox": 2, "oy": 6, "px": 0, "py": 0}),
        ("rotozoom_clips", {"dest_clip0": (2, 1), "dest_clip1": (9, 7), "source_clip0": (1, 1), "source_clip1": (5, 3)}),
        ("rotozoom_clips_reversed", {"dest_clip0": (9, 7), "dest_clip1": (2, 1)}),
    ):
        d = Bitmap(10, 8, 16)
        bt.rotozoom(d, src, **kw)
        dump(label, d)

    # Blending of grey and 5-6-5 pixels.
    a = Bitmap(4, 2, 256)
    c = Bitmap(4, 2, 256)
    for i, (p, q) in enumerate(((100, 200), (0, 255), (255, 255), (37, 91), (200, 100), (1, 2), (128, 0), (250, 9))):
        a[i] = p
        c[i] = q
    for label, args, kw in (
        ("alphablend_l8", (), {}),
        ("alphablend_l8_weights", (0.25, 0.6), {}),
        ("alphablend_l8_screen", (0.7, 0.5), {"blendmode": bt.BlendMode.Screen}),
        ("alphablend_l8_skip1", (), {"skip_source1_index": 100}),
        ("alphablend_l8_skip2", (0.9,), {"skip_source2_index": 255}),
        ("alphablend_l8_skip_both", (), {"skip_source1_index": 255, "skip_source2_index": 255}),
    ):
        d = Bitmap(4, 2, 256)
        d.fill(7)
        bt.alphablend(d, a, c, cs.L8, *args, **kw)
        dump(label, d)
    a = pattern(Bitmap, 4, 3, 65536)
    c = Bitmap(4, 3, 65536)
    for i in range(12):
        a[i] = (a[i] * 5471 + 913) & 0xFFFF
        c[i] = (i * 40503 + 7) & 0xFFFF
    for label, space, args, kw in (
        ("alphablend_565", cs.RGB565, (), {}),
        ("alphablend_565_swapped", cs.RGB565_SWAPPED, (0.3, 0.9), {}),
        ("alphablend_bgr_screen", cs.BGR565, (0.6,), {"blendmode": bt.BlendMode.Screen}),
        ("alphablend_bgr_swapped_skip", cs.BGR565_SWAPPED, (0.8, 0.4), {"skip_source1_index": (a[5] >> 8) | (a[5] & 255) << 8}),
        ("alphablend_565_skip2", cs.RGB565, (0.5, 0.5), {"skip_source2_index": c[2]}),
    ):
        d = Bitmap(4, 3, 65536)
        bt.alphablend(d, a, c, space, *args, **kw)
        dump(label, d)

    # Error diffusion.
    for label, w, h, values, space, algo in (
        ("dither_flat_fs", 4, 1, (100,), cs.L8, bt.DitherAlgorithm.FloydStenberg),
        ("dither_flat_atkinson", 4, 1, (100,), cs.L8, bt.DitherAlgorithm.Atkinson),
        ("dither_black", 3, 2, (0,), cs.L8, bt.DitherAlgorithm.Atkinson),
        ("dither_white", 3, 2, (255,), cs.L8, bt.DitherAlgorithm.FloydStenberg),
        ("dither_ramp_atkinson", 11, 5, None, cs.L8, bt.DitherAlgorithm.Atkinson),
        ("dither_ramp_fs", 11, 5, None, cs.L8, bt.DitherAlgorithm.FloydStenberg),
    ):
        s = Bitmap(w, h, 256)
        for i in range(w * h):
            s[i] = values[0] if values else (i * 37 + (i // w) * 11) % 256
        d = Bitmap(w, h, 2)
        bt.dither(d, s, space, algo)
        dump(label, d)
    s = Bitmap(9, 4, 65536)
    for i in range(36):
        s[i] = (i * 2731 + 12345) & 0xFFFF
    for label, space, algo, depth in (
        ("dither_565", cs.RGB565, bt.DitherAlgorithm.Atkinson, 2),
        ("dither_565_swapped_16", cs.RGB565_SWAPPED, bt.DitherAlgorithm.FloydStenberg, 65536),
        ("dither_bgr", cs.BGR565, bt.DitherAlgorithm.FloydStenberg, 2),
        ("dither_bgr_swapped", cs.BGR565_SWAPPED, bt.DitherAlgorithm.Atkinson, 2),
    ):
        d = Bitmap(9, 4, depth)
        bt.dither(d, s, space, algo)
        dump(label, d)

    # Unpacking raw rows from a stream.
    import io

    data = bytes((i * 29 + 3) & 255 for i in range(64))
    for label, w, h, values, kw in (
        ("readinto_1", 10, 2, 2, {"bits_per_pixel": 1}),
        ("readinto_1_reversed", 10, 2, 2, {"bits_per_pixel": 1, "reverse_pixels_in_element": True}),
        ("readinto_1_elem4_swap", 10, 2, 2, {"bits_per_pixel": 1, "element_size": 4, "swap_bytes_in_element": True}),
        ("readinto_2", 5, 3, 4, {"bits_per_pixel": 2}),
        ("readinto_2_reversed", 5, 3, 4, {"bits_per_pixel": 2, "reverse_pixels_in_element": True}),
        ("readinto_4", 5, 2, 16, {"bits_per_pixel": 4}),
        ("readinto_4_reversed_rows", 5, 2, 16, {"bits_per_pixel": 4, "reverse_pixels_in_element": True, "reverse_rows": True}),
        ("readinto_8_into_4", 3, 3, 16, {"bits_per_pixel": 8}),
        ("readinto_16", 3, 2, 65536, {"bits_per_pixel": 16}),
        ("readinto_16_swap", 3, 2, 65536, {"bits_per_pixel": 16, "element_size": 2, "swap_bytes_in_element": True}),
        ("readinto_24", 3, 2, 65536, {"bits_per_pixel": 24}),
        ("readinto_32", 2, 2, 65536, {"bits_per_pixel": 32, "element_size": 4}),
    ):
        b = Bitmap(w, h, values)
        bt.readinto(b, io.BytesIO(data), **kw)
        dump(label, b)
