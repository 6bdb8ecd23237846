"""Bitmap files, vector shapes and bitmaptools drawings on a simulated SPI
panel: BMP files of independent tools, read from the drive by
OnDiskBitmap, must show the colours Pillow decodes from the same files (as
the panel's 5-6-5 pixels; 16-bit files the manifest's firmware values,
whose channels are widened without bit replication), and shapes the
pixels their coverage rules give."""
import json
import os
import shutil
import sys
import tempfile
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
from boardlib import Board  # noqa: E402
import recorded_panel  # noqa: E402

TESTDATA = os.environ.get("OSTREL_TESTDATA", os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared",
                                                          "testdata"))
# (file, x, y) on a 64 x 32 panel.
FILES = [("pil_24bit_17x9.bmp", 0, 0), ("im_8bit_7x5.bmp", 20, 0), ("gm_4bit_11x5.bmp", 30, 0),
         ("ff_16bit_565_7x5.bmp", 44, 0), ("pil_1bit_10x4.bmp", 54, 0), ("im_32bit_alpha_v5_5x3.bmp", 20, 8),
         ("ff_16bit_555_7x5.bmp", 30, 8)]

CODE = """
import board, busdisplay, displayio, fourwire, vectorio, bitmaptools
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D10, chip_select=board.D9)
d = busdisplay.BusDisplay(bus, b"\\x11\\x80\\x05\\x29\\x00", width=64, height=32, auto_refresh=False)
g = displayio.Group()
for name, x, y in FILES:
    odb = displayio.OnDiskBitmap("/" + name)
    g.append(displayio.TileGrid(odb, pixel_shader=odb.pixel_shader, x=x, y=y))
p = displayio.Palette(3)
p[0] = 0xFF0000
p[1] = 0x00FF00
p[2] = 0x0000FF
g.append(vectorio.Circle(pixel_shader=p, radius=4, x=48, y=22, color_index=1))
g.append(vectorio.Rectangle(pixel_shader=p, width=6, height=3, x=40, y=28, color_index=2))
b = displayio.Bitmap(12, 10, 3)
bitmaptools.draw_circle(b, 5, 5, 4, 1)
bitmaptools.boundary_fill(b, 5, 5, 2)
g.append(displayio.TileGrid(b, pixel_shader=p, x=0, y=20))
d.root_group = g
d.refresh()
print("drawn")
# The program stays: after it ends the display shows the console instead.
import time
time.sleep(30)
"""


def rgb565_seen(c):
    r, g, b = c[0] >> 3, c[1] >> 2, c[2] >> 3
    return ((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))


class GfxPanel(unittest.TestCase):
    def test_files_and_shapes_on_a_panel(self):
        bmp_dir = os.path.join(TESTDATA, "bmp")
        if not os.path.isdir(bmp_dir):
            self.skipTest("no testdata/bmp")
        logdir = tempfile.mkdtemp(prefix="ostrel-spi-")
        self.addCleanup(shutil.rmtree, logdir, True)
        log = os.path.join(logdir, "spi.log")
        files = {"code.py": "FILES = %r\n" % FILES + CODE}
        for name, _, _ in FILES:
            with open(os.path.join(bmp_dir, name), "rb") as f:
                files[name] = f.read()
        with open(os.path.join(bmp_dir, "manifest.json")) as f:
            manifest = {e["file"]: e for e in json.load(f)["files"]}
        with Board(files, extra_args=["--spi", f"recorder@9:{log},dc=10"]) as b:
            b.read_until("drawn", timeout=20)
            # The recorder's log may still be growing: look until it shows
            # the whole image, or the deadline passes.
            deadline = time.monotonic() + 10
            while True:
                px = recorded_panel.snapshot_of(log, 64, 32).load()
                bad = self.differences(px, bmp_dir, manifest)
                if not bad or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
        self.assertEqual(bad[:5], [])

    def differences(self, px, bmp_dir, manifest):
        bad = []
        for name, ox, oy in FILES:
            img = Image.open(os.path.join(bmp_dir, name)).convert("RGB")
            entry = manifest[name]
            for y in range(img.height):
                for x in range(img.width):
                    c = img.getpixel((x, y))
                    if entry["header"]["bits_per_pixel"] == 16:
                        v = int(entry["firmware_value_hex"][y][x], 16)
                        c = (v >> 16, (v >> 8) & 255, v & 255)
                    want = rgb565_seen(c)
                    if px[ox + x, oy + y] != want:
                        bad.append((name, x, y, px[ox + x, oy + y], want))
        green, blue, red = (0, 255, 0), (0, 0, 255), (255, 0, 0)
        for y in range(32):
            for x in range(64):
                a, c = abs(x - 48), abs(y - 22)
                if a + c <= 4 or (a <= 4 and c <= 4 and a * a + c * c <= 16):
                    if px[x, y] != green:
                        bad.append(("circle", x, y, px[x, y]))
                if 40 <= x < 46 and 28 <= y < 31 and px[x, y] != blue:
                    bad.append(("rectangle", x, y, px[x, y]))
        # The drawn circle's ring, its filled inside and the corner outside.
        for xy, want in (((5, 21), green), ((5, 25), blue), ((0, 20), red)):
            if px[xy] != want:
                bad.append(("bitmaptools", xy, px[xy], want))
        return bad


if __name__ == "__main__":
    unittest.main()
