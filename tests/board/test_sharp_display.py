"""framebufferio over sharpdisplay on the simulated Sharp LS027B7DH01
(400 x 240 memory LCD, chip select D5 active high): what each swap puts on
the wire (bytes and the common-voltage bit, from the panel's counters), the
picture it leaves (screenshots), a frame whose bus was busy, and the console
on the panel after the run."""
import os
import sys
import tempfile
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
from boardlib import Board  # noqa: E402

CODE = """
import board, displayio, framebufferio, sharpdisplay
displayio.release_displays()
spi = board.SPI()
fb = sharpdisplay.SharpMemoryFramebuffer(spi, board.D5, 400, 240)
d = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
g = displayio.Group()
b = displayio.Bitmap(400, 240, 2)
p = displayio.Palette(2)
p[1] = 0xFFFFFF
g.append(displayio.TileGrid(b, pixel_shader=p))
d.root_group = g
def step(name):
    print(name)
    input()
b[10, 3] = 1
d.refresh()
step("full")
b[20, 5] = 1
d.refresh()
step("one row")
while not spi.try_lock():
    pass
b[30, 7] = 1
d.refresh()
step("busy")
spi.unlock()
b[40, 9] = 1
d.refresh()
step("after busy")
print("code ends")
"""

ROW = 52  # address, 50 pixel bytes, the row's zero byte


class SharpDisplay(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="ostrel-sharp-")
        self.addCleanup(self.tmp.cleanup)

    def shot(self, b):
        path = os.path.join(self.tmp.name, "shot%d.png" % time.monotonic_ns())
        r = b.control({"cmd": "screenshot", "panel": 0, "path": path})
        self.assertTrue(r.get("ok"), r)
        return Image.open(path).convert("RGB")

    def stats(self, b):
        r = b.control({"cmd": "panel_stats", "panel": 0})
        self.assertTrue(r.get("ok"), r)
        return r

    def white(self, img):
        return sorted((x, y) for y in range(img.size[1]) for x in range(img.size[0])
                      if img.getpixel((x, y)) == (255, 255, 255))

    def test_swaps(self):
        with Board({"code.py": CODE}, extra_args=["--panel", "ls027b7dh01"]) as b:
            b.read_until("full\r\n", timeout=30)
            # The counters start at power-on; nothing else selects the panel.
            # The first swap sends every row: command byte, 240 rows, the
            # final zero byte: the memory's 12482 bytes. VCOM goes 0 -> 1.
            s = self.stats(b)
            self.assertEqual(s["bytes"], 1 + 240 * ROW + 1, s)
            self.assertEqual(s["vcom"], 1, s)
            self.assertEqual(self.white(self.shot(b)), [(10, 3)])
            b.write(b"\r")
            b.read_until("one row\r\n")
            # Only the changed row, and the VCOM bit back to 0.
            s = self.stats(b)
            self.assertEqual(s["bytes"], 1 + ROW + 1, s)
            self.assertEqual((s["vcom"], s["vcom_toggles"]), (0, 1), s)
            self.assertEqual(self.white(self.shot(b)), [(10, 3), (20, 5)])
            b.write(b"\r")
            b.read_until("busy\r\n")
            # The program holds the bus: nothing is sent, the panel is as it
            # was.
            self.assertEqual(self.stats(b)["bytes"], 0)
            self.assertEqual(self.white(self.shot(b)), [(10, 3), (20, 5)])
            b.write(b"\r")
            b.read_until("after busy\r\n")
            # The next swap sends the row the busy frame changed too.
            s = self.stats(b)
            self.assertEqual(s["bytes"], 1 + 2 * ROW + 1, s)
            self.assertEqual(self.white(self.shot(b)), [(10, 3), (20, 5), (30, 7), (40, 9)])
            b.write(b"\r")
            b.read_until("code ends")
            # After the run the display shows the console: the terminal's
            # text appears (400 / 6 > 120 columns: scale 2).
            deadline = time.monotonic() + 15
            while True:
                img = self.shot(b)
                lit = self.white(img)
                if len(lit) > 200 and (10, 3) not in lit:
                    break
                if time.monotonic() > deadline:
                    self.fail("no console on the panel: %d lit pixels" % len(lit))
                time.sleep(0.3)

    def test_jdi_swap(self):
        code = """
import board, displayio, framebufferio, sharpdisplay
displayio.release_displays()
fb = sharpdisplay.SharpMemoryFramebuffer(board.SPI(), board.D5, 176, 176, jdi_display=True)
d = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
g = displayio.Group()
b = displayio.Bitmap(176, 176, 2)
p = displayio.Palette(2)
p[1] = 0xFFFFFF
g.append(displayio.TileGrid(b, pixel_shader=p))
d.root_group = g
b[5, 6] = 1
b[175, 175] = 1
d.refresh()
print("jdi done")
input()
"""
        with Board({"code.py": code}, extra_args=["--panel", "lpm013m126a"]) as b:
            b.read_until("jdi done\r\n", timeout=30)
            # Command byte, 176 rows of 90 bytes (address, 88 pixel bytes at
            # 4 bits a pixel, zero), then two zero bytes.
            s = self.stats(b)
            self.assertEqual(s["bytes"], 1 + 176 * 90 + 2, s)
            self.assertEqual(self.white(self.shot(b)), [(5, 6), (175, 175)])


if __name__ == "__main__":
    unittest.main()
