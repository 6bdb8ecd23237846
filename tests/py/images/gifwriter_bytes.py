# GifWriter's exact bytes: header, one uncompressed frame, trailer; sub-block
# splitting at 126 codes; delay fields; pixel to index rules; bad arguments.
import io

import displayio
import gifio

CS = displayio.Colorspace


def write(w, h, cs, frames, loop=False, dither=False):
    out = io.BytesIO()
    g = gifio.GifWriter(out, w, h, cs, loop=loop, dither=dither)
    for buf, delay in frames:
        g.add_frame(buf, delay)
    g.deinit()
    g.deinit()  # a closed writer does nothing
    return out.getvalue()


def pixels16(values):
    b = bytearray()
    for v in values:
        b += bytes((v & 0xFF, v >> 8))
    return b


data = write(2, 2, CS.RGB565, [(pixels16([0xF800, 0x07E0, 0x001F, 0xFFFF]), 0)])
print(len(data), data[:13].hex(), data[13 + 384:].hex())
print(data[13 + 3 * 3:13 + 3 * 4].hex(), data[13 + 3 * 127:13 + 384].hex())

data = write(127, 1, CS.L8, [(bytes(range(127)), 0.1)], loop=True)
tail = data[13 + 384:]
print(tail[:19].hex())
print(tail[19:27].hex(), tail[27:38].hex())
print(tail[38], tail[39], tail[38 + 128], tail[39 + 128], tail[40 + 128], tail[-4:].hex())

# Pure blue as RGB565_SWAPPED is stored big-endian: index 3.
data = write(1, 1, CS.RGB565_SWAPPED, [(b"\x00\x1f", 0)])
print(data[-6:].hex())
# L8 byte 255 is index 127, white.
data = write(1, 1, CS.L8, [(b"\xff", 0)])
print(data[-6:].hex(), data[13 + 3 * 127:13 + 384].hex())
# Dithering at (0, 0): green less 4, blue less 12, never below 0.
data = write(1, 1, CS.RGB565, [(pixels16([0x0000]), 0)], dither=True)
print(data[-6:].hex())

out = io.BytesIO()
g = gifio.GifWriter(out, 2, 2, CS.RGB565, loop=False)
for args in ((bytearray(8), -1), (bytearray(8), 656), (bytearray(7), 0), (5, 0)):
    try:
        g.add_frame(*args)
    except Exception as e:
        print(type(e).__name__)
g.add_frame(bytearray(8), 655)
print(out.getvalue()[13 + 384:13 + 384 + 8].hex())
g.deinit()
try:
    g.add_frame(bytearray(8))
except ValueError:
    print("closed")
for cs in (CS.RGB888, CS.RGB555, 9):
    try:
        gifio.GifWriter(io.BytesIO(), 2, 2, cs)
    except TypeError:
        print("TypeError")
try:
    gifio.GifWriter(io.StringIO(), 2, 2, CS.L8)
except TypeError:
    print("TypeError text")
