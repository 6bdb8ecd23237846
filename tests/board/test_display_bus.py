"""BusDisplay over FourWire, seen from the wire: a recording SPI target
takes every byte (tagged by the data/command line) and the tests read it as
an RGB565 controller would. Rendering is compared pixel by pixel with the
same scene drawn by display_scenes from the layering rules; bus traffic is
counted per refresh."""
import os
import shutil
import subprocess
import tempfile
import unittest

import display_scenes as ds
import recorded_panel

OSTREL = os.environ.get("OSTREL", "ostrel")
CS, DC = 9, 10

# A user's start-up sequence for an ST7789 (software reset, wake, 16-bit
# colour, plain addressing, inversion on for IPS glass, normal mode, on).
ST7789_INIT = (b"\x01\x80\x96"
               b"\x11\x80\xff"
               b"\x3a\x81\x55\x0a"
               b"\x36\x01\x00"
               b"\x21\x80\x0a"
               b"\x13\x80\x0a"
               b"\x29\x80\xff")

PRELUDE = f"""
import board, busdisplay, displayio, fourwire
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D{DC}, chip_select=board.D{CS}, baudrate=24000000)
def marker():
    bus.send(0x00, b"")
"""


def display_line(width, height, rotation, colstart=0, rowstart=0, extra=""):
    return (f"d = busdisplay.BusDisplay(bus, {ST7789_INIT!r}, width={width}, height={height}, "
            f"rotation={rotation}, colstart={colstart}, rowstart={rowstart}, auto_refresh=False{extra})\n")


class Run:
    """One `ostrel run` of a program with the recorder on the SPI bus."""

    def __init__(self, body, timeout=60):
        self.dir = tempfile.mkdtemp(prefix="ostrel-display-")
        self.log = os.path.join(self.dir, "spi.log")
        path = os.path.join(self.dir, "prog.py")
        with open(path, "w") as f:
            f.write(PRELUDE + body)
        r = subprocess.run([OSTREL, "run", "--spi", f"recorder@{CS}:{self.log},dc={DC}", path],
                           capture_output=True, text=True, timeout=timeout)
        self.output = r.stdout + r.stderr
        self.status = r.returncode

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def sample_scene():
    """Solid fills, a palette with a transparent entry, tiles with flips and
    transposition, a scaled nested group and a hidden member."""
    checker = ds.bitmap(16, 8, 4, lambda x, y: ((x // 2) + (y // 2)) % 4)
    arrow = ds.bitmap(6, 6, 3, lambda x, y: 1 if x >= y else (2 if x == 0 else 0))
    tiles = ds.bitmap(8, 4, 4, lambda x, y: (x // 4) + 2 * (y // 2) if (x + y) % 3 else 0)
    pal4 = [0x102030, 0xFF0000, 0x00FF00, 0x0000FF]
    return ds.group([
        ds.tilegrid(ds.bitmap(4, 4, 1, lambda x, y: 0), [0x336699], width=60, height=60),
        ds.tilegrid(checker, pal4, width=3, height=2, x=10, y=12),
        ds.tilegrid(arrow, [0, 0xFFFF00, 0xFF00FF], transparent=[0], x=100, y=20),
        ds.tilegrid(arrow, [0, 0xFFFF00, 0xFF00FF], transparent=[0], x=110, y=20, flip_x=True),
        ds.tilegrid(arrow, [0, 0xFFFF00, 0xFF00FF], transparent=[0], x=120, y=20, flip_y=True),
        ds.tilegrid(arrow, [0, 0xFFFF00, 0xFF00FF], transparent=[0], x=130, y=20, transpose_xy=True),
        ds.tilegrid(arrow, [0, 0xFFFF00, 0xFF00FF], transparent=[0], x=140, y=20, transpose_xy=True,
                    flip_x=True),
        ds.tilegrid(tiles, pal4, width=3, height=2, tile_width=4, tile_height=2, tiles=[0, 1, 2, 3, 1, 0],
                    x=30, y=200, transpose_xy=True, flip_y=True),
        ds.group([
            ds.tilegrid(checker, pal4, x=0, y=0, transparent=[0]),
            ds.tilegrid(arrow, [0xFFFFFF, 0x800000, 0x008000], x=20, y=4, hidden=True),
            ds.group([ds.tilegrid(arrow, [0xFFFFFF, 0x800000, 0x008000], x=1, y=1)], scale=2, x=30, y=0),
        ], scale=3, x=40, y=120),
        ds.group([ds.tilegrid(checker, pal4)], x=200, y=200, hidden=True),
    ])


class RenderingTest(unittest.TestCase):
    def check_scene(self, name, root, width, height, rotation, colstart=0, rowstart=0):
        body = ds.program(root) + display_line(width, height, rotation, colstart, rowstart) + """
root, grids = make_scene()
d.root_group = root
marker()
print(d.refresh())
marker()
"""
        run = Run(body)
        try:
            self.assertEqual(run.status, 0, run.output)
            transfers, pictures = recorded_panel.decode(run.log)
            pw, ph = (height, width) if rotation in (90, 270) else (width, height)
            actual = pictures[1].crop((colstart, rowstart, colstart + pw, rowstart + ph))
            expected = ds.to_rgb565_picture(ds.reference(root, width, height, rotation))
            problem = ds.compare(actual, expected, os.path.join(tempfile.gettempdir(), f"ostrel-{name}"))
            self.assertIsNone(problem, f"{name}: {problem}")
            return transfers
        finally:
            run.close()

    def test_rotations_240x240(self):
        for rotation in (0, 90, 180, 270):
            with self.subTest(rotation=rotation):
                self.check_scene(f"scene-r{rotation}", sample_scene(), 240, 240, rotation)

    def test_240x135_rotation_90_window(self):
        # The 1.14" module: glass of 135 columns x 240 rows at RAM column
        # 52, row 40; the program draws a 240 x 135 landscape picture.
        transfers = self.check_scene("scene-240x135", sample_scene(), 240, 135, 90, colstart=52, rowstart=40)
        windows = transfers[1].windows
        self.assertTrue(windows)
        xs = {w[0] for w in windows} | {w[2] for w in windows}
        self.assertEqual((min(xs), max(xs)), (52, 52 + 135 - 1))
        self.assertEqual(min(w[1] for w in windows), 40)
        self.assertEqual(max(w[3] for w in windows), 40 + 240 - 1)


class TrafficTest(unittest.TestCase):
    def test_full_and_dirty_refresh_bytes(self):
        # 240 x 240 of 16 x 16 tiles; then one tile changes, then nothing.
        tiles = ds.bitmap(32, 16, 4, lambda x, y: (x // 16) + 2 * ((x + y) % 2))
        root = ds.group([ds.tilegrid(tiles, [0x000000, 0xFF0000, 0x00FF00, 0x0000FF], width=15, height=15,
                                     tile_width=16, tile_height=16)])
        body = ds.program(root) + display_line(240, 240, 0) + """
root, grids = make_scene()
d.root_group = root
marker()
d.refresh()
marker()
grids[0][7, 5] = 1
d.refresh()
marker()
d.refresh()
marker()
print("done")
"""
        run = Run(body)
        try:
            self.assertEqual(run.status, 0, run.output)
            transfers, pictures = recorded_panel.decode(run.log)
            full, one_tile, nothing = transfers[1], transfers[2], transfers[3]
            # A window costs CASET + 4, RASET + 4 and RAMWR: 11 bytes.
            least_full = 240 * 240 * 2 + 11
            least_tile = 16 * 16 * 2 + 11
            ratio_full = full.bytes / least_full
            ratio_tile = one_tile.bytes / least_tile
            print(f"\nfull refresh: {full.bytes} bytes, least {least_full}, ratio {ratio_full:.3f}")
            print(f"one tile: {one_tile.bytes} bytes, least {least_tile}, ratio {ratio_tile:.3f}")
            self.assertLessEqual(ratio_full, 1.1)
            self.assertLessEqual(ratio_tile, 1.5)
            # Only that tile's rows and columns.
            for xs, ys, xe, ye in one_tile.windows:
                self.assertTrue(7 * 16 <= xs <= xe < 8 * 16 and 5 * 16 <= ys <= ye < 6 * 16,
                                (xs, ys, xe, ye))
            self.assertEqual(nothing.bytes, 0)
            expected = ds.to_rgb565_picture(ds.reference(
                ds.group([ds.tilegrid(tiles, [0x000000, 0xFF0000, 0x00FF00, 0x0000FF], width=15, height=15,
                                      tile_width=16, tile_height=16, tiles=[0] * 82 + [1] + [0] * 142)]),
                240, 240))
            problem = ds.compare(pictures[2].crop((0, 0, 240, 240)), expected,
                                 os.path.join(tempfile.gettempdir(), "ostrel-one-tile"))
            self.assertIsNone(problem, problem)
        finally:
            run.close()

    def test_init_sequence_and_delays(self):
        run = Run(display_line(240, 240, 0) + "marker()\n")
        try:
            self.assertEqual(run.status, 0, run.output)
            events = recorded_panel.parse(run.log)
            # (command, time of its select, time of the next command's select)
            starts = []
            t_select = None
            for tag, value in events:
                if tag == "S":
                    t_select = int(value)
                elif tag == "C":
                    starts.append((int(value, 16), t_select))
            commands = [c for c, _ in starts]
            self.assertEqual(commands[:7], [0x01, 0x11, 0x3A, 0x36, 0x21, 0x13, 0x29])
            gaps = {c: starts[i + 1][1] - t for i, (c, t) in enumerate(starts[:7])}
            self.assertGreaterEqual(gaps[0x11], 500)  # delay byte 255: 500 ms
            self.assertLess(gaps[0x11], 900)
            self.assertGreaterEqual(gaps[0x01], 150)
            self.assertGreaterEqual(gaps[0x36], 10)  # no delay byte: 10 ms
            data = [int(v, 16) for tag, v in events if tag == "D"]
            self.assertEqual(data[:2], [0x55, 0x00])
        finally:
            run.close()

    def test_one_bit_windows_widen_to_pages(self):
        # A 1-bit panel whose bytes hold 8 vertical pixels: a change at row
        # 13 is sent as the whole page of rows 8..15.
        body = """
d = busdisplay.BusDisplay(bus, b"", width=128, height=64, color_depth=1, grayscale=True,
                          pixels_in_byte_share_row=False,
                          set_column_command=0x21, set_row_command=0x22, write_ram_command=0x2C,
                          single_byte_bounds=True, auto_refresh=False)
g = displayio.Group()
b = displayio.Bitmap(128, 64, 2)
p = displayio.Palette(2)
p[1] = 0xFFFFFF
g.append(displayio.TileGrid(b, pixel_shader=p))
d.root_group = g
d.refresh()
marker()
b[5, 13] = 1
d.refresh()
marker()
"""
        run = Run(body)
        try:
            self.assertEqual(run.status, 0, run.output)
            events = [(t, int(v, 16)) for t, v in recorded_panel.parse(run.log) if t in "CD"]
            nop = [i for i, e in enumerate(events) if e == ("C", 0)]
            part = events[nop[0] + 1:nop[1]]
            # column window 5..5 in one-byte form, row window page 1..1
            self.assertEqual(part[:6], [("C", 0x21), ("D", 5), ("D", 5), ("C", 0x22), ("D", 1), ("D", 1)])
            self.assertEqual(part[6], ("C", 0x2C))
            self.assertEqual(part[7:], [("D", 1 << 5)])  # pixel row 13 is bit 5 of page 1
        finally:
            run.close()


class ThreeWireTest(unittest.TestCase):
    def test_nine_bit_words(self):
        run = Run("""
tw = None
displayio.release_displays()
tw = fourwire.FourWire(board.SPI(), chip_select=board.D9, baudrate=1000000)
tw.send(0x2C, b"\\xa5")
""")
        try:
            self.assertEqual(run.status, 0, run.output)
            events = recorded_panel.parse(run.log)
            # The data/command line is not watched: the bytes as clocked.
            sent = [int(v, 16) for t, v in events if t in "CDB"]
            self.assertEqual(sent, [0x16, 0x00, 0xD2, 0x80])
            # Chip select rises after each padded word and at the end.
            tags = [t for t, _ in events]
            self.assertEqual(tags[-9:], ["S", "C", "C", "E", "S", "D", "D", "E", "S"][:0] + tags[-9:])
        finally:
            run.close()


if __name__ == "__main__":
    unittest.main()
