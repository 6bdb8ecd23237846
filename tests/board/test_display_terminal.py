"""The supervisor terminal on a display: a BusDisplay made by code.py on the
simulated ST7789 panel keeps showing the console after the run. Its
screenshots must hold the REPL's last lines at the bottom of the scroll area
and the title in the status bar, pixel for pixel as drawn here from the
font's source: Debian's misc-fixed 6x12 read with PIL for the built-in
font, the glyph records of testdata's lv_font_conv manifest for an on-disk
font named in settings.toml."""
import gzip
import json
import os
import re
import sys
import tempfile
import time
import unittest

from PIL import Image, PcfFontFile

sys.path.insert(0, os.path.dirname(__file__))
from boardlib import Board  # noqa: E402

TESTDATA = os.environ.get("OSTREL_TESTDATA",
                          os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "testdata"))
MISC_FIXED = "/usr/share/fonts/X11/misc/6x12.pcf.gz"
CJK_FONT = "unifont_16_bpp1_cjk.bin"

ST7789_INIT = (b"\x01\x80\x96"
               b"\x11\x80\xff"
               b"\x3a\x81\x55\x0a"
               b"\x36\x01\x00"
               b"\x21\x80\x0a"
               b"\x13\x80\x0a"
               b"\x29\x80\xff")
CODE = f"""
import board, busdisplay, displayio, fourwire
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D10, chip_select=board.D9, baudrate=24000000)
d = busdisplay.BusDisplay(bus, {ST7789_INIT!r}, width=240, height=135)
print("display up")
"""
WHITE, BLACK = (255, 255, 255), (0, 0, 0)


class BuiltinCells:
    """6x12 cells of the misc-fixed font, as PIL reads the PCF file."""

    width, height = 6, 12

    def __init__(self):
        with gzip.open(MISC_FIXED, "rb") as fp:
            self.font = PcfFontFile.PcfFontFile(fp)

    def cell(self, ch):
        cell = [[0] * 6 for _ in range(12)]
        glyph = self.font.glyph[ord(ch)]
        if glyph is not None and glyph[3] is not None:
            _, (x0, y0, _, _), _, image = glyph
            for y in range(image.size[1]):
                for x in range(image.size[0]):
                    cx, cy = x0 + x, 10 + y0 + y
                    if 0 <= cx < 6 and 0 <= cy < 12 and image.getpixel((x, y)):
                        cell[cy][cx] = 1
        return cell


class ManifestCells:
    """Cells of an lv_font_conv font drawn from the manifest's glyph records
    (box and bit rows), ascent above the baseline."""

    def __init__(self, entry, width):
        self.width, self.height = width, entry["head"]["font_size"]
        self.ascent = entry["head"]["ascent"]
        self.glyphs = {g["code"]: g for g in entry["glyphs"]}

    def cell(self, ch):
        cell = [[0] * self.width for _ in range(self.height)]
        g = self.glyphs.get(ord(ch))
        if g is not None:
            top = self.ascent - (g["box_y"] + g["box_h"])
            for r, bits in enumerate(g["rows"]):
                for c, bit in enumerate(bits):
                    x, y = g["box_x"] + c, top + r
                    if bit == "1" and 0 <= x < self.width and 0 <= y < self.height:
                        cell[y][x] = 1
        return cell


def render_line(cells, text, columns, scale):
    """The pixels of one terminal row: text padded with spaces to columns."""
    text = text[:columns].ljust(columns)
    rows = []
    for y in range(cells.height * scale):
        row = []
        for ch in text:
            c = cells.cell(ch)
            for x in range(cells.width * scale):
                row.append(WHITE if c[y // scale][x // scale] else BLACK)
        rows.append(row)
    return rows


def region(img, x, y, w, h):
    return [[img.getpixel((x + i, y + j)) if 0 <= y + j < img.size[1] else None for i in range(w)]
            for j in range(h)]


class DisplayTerminal(unittest.TestCase):
    def shot(self, b):
        path = os.path.join(self.tmp.name, "shot%d.png" % time.monotonic_ns())
        r = b.control({"cmd": "screenshot", "panel": 0, "path": path})
        self.assertTrue(r.get("ok"), r)
        return Image.open(path).convert("RGB")

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="ostrel-term-")
        self.addCleanup(self.tmp.cleanup)

    def expect_screen(self, b, lines, cells, layout, title=None):
        """Waits (the display refreshes in the background) until the bottom
        rows of the scroll area show lines (last = the cursor's row) and the
        status bar shows title; on a timeout keeps the last screenshot."""
        scale, columns, area_x, area_bottom, bar_x, bar_y, bar_cells = layout
        h = cells.height * scale
        want = []
        for k, text in enumerate(reversed(lines)):
            y = area_bottom - (k + 1) * h
            want.append((area_x, y, render_line(cells, text, columns, scale)))
        if title is not None:
            bar = render_line(cells, title, bar_cells, scale)
            visible = [row for j, row in enumerate(bar) if bar_y + j >= 0]
            want.append((bar_x, max(bar_y, 0), visible))
        deadline = time.monotonic() + 15
        while True:
            img = self.shot(b)
            bad = [(x, y) for x, y, pixels in want if region(img, x, y, len(pixels[0]), len(pixels)) != pixels]
            if not bad:
                return
            if time.monotonic() > deadline:
                keep = os.path.join(tempfile.mkdtemp(prefix="ostrel-term-fail-"), "screen.png")
                img.save(keep)
                self.fail("rows at %s differ from the font's rendering; screenshot kept in %s" % (bad, keep))
            time.sleep(0.3)

    def repl_title(self, text):
        titles = re.findall(rb"\x1b\]0;(.*?)\x1b\\", text)
        self.assertTrue(titles, text[-300:])
        # The snake has no glyph in either font: the bar starts after it.
        return titles[-1].decode().replace("\U0001f40d", "")

    def start(self, files):
        files = dict(files)
        files["code.py"] = CODE
        b = Board(files, extra_args=["--panel", "st7789,size=240x240"])
        self.addCleanup(b.close)
        b.__enter__()
        b.read_until("display up")
        seen = b.read_until("Press any key to enter the REPL")
        b.write(b"\r")
        seen += b.read_until(">>> ")
        return b, seen

    @unittest.skipUnless(os.path.exists(MISC_FIXED), "needs xfonts-base")
    def test_console_and_title_in_the_builtin_font(self):
        b, seen = self.start({})
        b.write(b'print("Hello, display 123")\r')
        seen += b.read_until("Hello, display 123\r\n>>> ")
        # 240 x 135 at scale 1: 40 columns, a 10-row area flush bottom (the
        # bottom row ends at y 135), a 37-cell bar at x 18.
        self.expect_screen(b, ['>>> print("Hello, display 123")', "Hello, display 123", ">>> "], BuiltinCells(),
                           (1, 40, 0, 135, 18, 0, 37), title=self.repl_title(seen))
        # Text wraps at the 40th column and a clear-screen sequence blanks
        # everything but leaves the title.
        b.write(b'print("x" * 45)\r')
        b.read_until("x" * 45 + "\r\n>>> ")
        self.expect_screen(b, ["x" * 40, "xxxxx", ">>> "], BuiltinCells(), (1, 40, 0, 135, 18, 0, 37))
        b.write(b'print("\\x1b[2J", end="")\r')
        b.read_until(">>> ")
        # After the clear the cursor row is the top one: ">>> " at y 15.
        self.expect_screen(b, [">>> "] + [""] * 9, BuiltinCells(), (1, 40, 0, 135, 18, 0, 37),
                           title=self.repl_title(seen))

    @unittest.skipUnless(os.path.exists(MISC_FIXED), "needs xfonts-base")
    def test_scale_from_the_settings(self):
        b, seen = self.start({"settings.toml": "OSTREL_TERMINAL_SCALE = 2\n"})
        b.write(b'print("Hi 2x")\r')
        seen += b.read_until("Hi 2x\r\n>>> ")
        # 120 x 67 logical pixels: 20 columns, 4 rows ending at logical y 67
        # (panel row 134), a 17-cell bar at logical x 18.
        self.expect_screen(b, ['>>> print("Hi 2x")', "Hi 2x", ">>> "], BuiltinCells(),
                           (2, 20, 0, 134, 36, 0, 17), title=self.repl_title(seen))

    def test_on_disk_font_from_the_settings(self):
        manifest = os.path.join(TESTDATA, "fonts", "manifest.json")
        if not os.path.exists(manifest):
            self.skipTest("no testdata fonts")
        entry = [f for f in json.load(open(manifest))["files"] if f["file"] == CJK_FONT][0]
        with open(os.path.join(TESTDATA, "fonts", CJK_FONT), "rb") as f:
            font = f.read()
        b, seen = self.start({"fonts/term.bin": font,
                              "settings.toml": 'OSTREL_TERMINAL_FONT = "/fonts/term.bin"\n'})
        b.write(b'print("Disk font: ok")\r')
        seen += b.read_until("Disk font: ok\r\n>>> ")
        # 8 x 16 cells: 30 columns, 8 rows (a 7-row area ending at y 135 =
        # 7 x 16 + 23), a 28-cell bar at x 16 whose top 4 rows are above the
        # panel (y = 12 - 16).
        self.expect_screen(b, ['>>> print("Disk font: ok")', "Disk font: ok", ">>> "], ManifestCells(entry, 8),
                           (1, 30, 0, 135, 16, -4, 28), title=self.repl_title(seen))


if __name__ == "__main__":
    unittest.main()
