"""The display classes on the simulated panels, with the start-up sequences
a user copies from the common drivers for these controllers: what the glass
shows (the panel's own screenshot) must equal the scene drawn by
display_scenes from the layering rules, converted as the panel's colour
mode says (RGB565 TFT, 1-bit OLED, black/white/red e-paper). A mismatch
keeps both pictures and their difference in the temporary folder."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import display_scenes as ds  # noqa: E402
from test_display_bus import sample_scene  # noqa: E402

OSTREL = os.environ.get("OSTREL", "ostrel")

# The common ST7789 driver's sequence: reset, wake, 16-bit colour, MADCTL,
# inversion (IPS glass), normal mode, MADCTL 0xC0 (rows and columns
# mirrored: the driver's panel sits at RAM row 80), display on.
ST7789_DRIVER_INIT = (b"\x01\x80\x96"
                      b"\x11\x80\xff"
                      b"\x3a\x81\x55\x0a"
                      b"\x36\x01\x08"
                      b"\x21\x80\x0a"
                      b"\x13\x80\x0a"
                      b"\x36\x01\xc0"
                      b"\x29\x80\xff")

# The common SSD1306 driver's sequence (128 x 64 module).
SSD1306_DRIVER_INIT = (b"\xae\x00"
                       b"\x20\x01\x00"
                       b"\x81\x01\xcf"
                       b"\xa1\x00"
                       b"\xa6\x00"
                       b"\xc8\x00"
                       b"\xa8\x01\x3f"
                       b"\xd5\x01\x80"
                       b"\xd9\x01\xf1"
                       b"\xda\x01\x12"
                       b"\xdb\x01\x40"
                       b"\x8d\x01\x14"
                       b"\xaf\x00")

# The common SSD1681 driver's start and stop sequences (200 x 200 glass;
# gate scan reversed, TB = 1, for the glass as mounted).
SSD1681_START = (b"\x12\x80\x14"
                 b"\x11\x01\x03"
                 b"\x3c\x01\x05"
                 b"\x2c\x01\x36"
                 b"\x03\x01\x17"
                 b"\x04\x03\x41\xae\x32"
                 b"\x4e\x01\x00"
                 b"\x4f\x02\x00\x00"
                 b"\x01\x03\xc7\x00\x01"
                 b"\x22\x01\xf4")
SSD1681_STOP = b"\x10\x81\x01\x64"


def luma(c):
    r, g, b = (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF
    return (r * 19 + g * 182 + b * 54) // 255


def chroma_hue(c):
    r, g, b = (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF
    mx, mn = max(r, g, b), min(r, g, b)
    ch = mx - mn
    if ch == 0:
        return 0, 0
    def trunc_div(a, n):
        q = abs(a) // n
        return q if a >= 0 else -q
    if mx == r:
        v = trunc_div((g - b) * 40, ch)
        hue = v - 240 * trunc_div(v, 240)
    elif mx == g:
        hue = trunc_div(((b - r) + 2 * ch) * 40, ch)
    else:
        hue = trunc_div(((r - g) + 4 * ch) * 40, ch)
    if hue < 0:
        hue += 240
    return ch, hue


def run(body, panels, tmp):
    script = os.path.join(tmp, "prog.py")
    with open(script, "w") as f:
        f.write(body)
    shots = os.path.join(tmp, "shots")
    args = [OSTREL, "run"]
    for p in panels:
        args += ["--panel", p]
    r = subprocess.run(args + ["--screenshots", shots, script], capture_output=True, text=True, timeout=120)
    return r, shots


def last_shot(shots, panel=0):
    files = sorted(glob.glob(os.path.join(shots, f"panel{panel}-*.png")))
    return Image.open(files[-1]).convert("RGB") if files else None


class PanelRendering(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ostrel-display-panels-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def check(self, actual, expected, name):
        self.assertIsNotNone(actual, f"{name}: no screenshot")
        problem = ds.compare(actual, expected, os.path.join(tempfile.gettempdir(), f"ostrel-panel-{name}"))
        self.assertIsNone(problem, f"{name}: {problem}")

    def test_st7789_common_driver_all_rotations(self):
        root = sample_scene()
        for rotation in (0, 90, 180, 270):
            with self.subTest(rotation=rotation):
                body = ds.program(root) + f"""
import board, busdisplay, displayio, fourwire
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D10, chip_select=board.D9, baudrate=24000000)
d = busdisplay.BusDisplay(bus, {ST7789_DRIVER_INIT!r}, width=240, height=240, rowstart=80,
                          rotation={rotation}, auto_refresh=False)
root, grids = make_scene()
d.root_group = root
d.refresh()
"""
                r, shots = run(body, ["st7789"], self.tmp)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                # MADCTL 0xC0 turns the panel's picture half a turn.
                expected = ds.to_rgb666_picture(ds.reference(root, 240, 240, (rotation + 180) % 360))
                self.check(last_shot(shots), expected, f"st7789-r{rotation}")
                shutil.rmtree(shots, ignore_errors=True)

    def test_ssd1306_oled_one_bit(self):
        root = sample_scene()
        body = ds.program(root) + f"""
import board, busdisplay, displayio, i2cdisplaybus
displayio.release_displays()
bus = i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C)
d = busdisplay.BusDisplay(bus, {SSD1306_DRIVER_INIT!r}, width=128, height=64, color_depth=1, grayscale=True,
                          pixels_in_byte_share_row=False, set_column_command=0x21, set_row_command=0x22,
                          data_as_commands=True, brightness_command=0x81, single_byte_bounds=True,
                          auto_refresh=False)
root, grids = make_scene()
d.root_group = root
d.refresh()
d.brightness = 0.5
"""
        r, shots = run(body, ["ssd1306"], self.tmp)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        picture = ds.reference(root, 128, 64)
        lit = Image.new("RGB", picture.size)
        lit.putdata([(255, 255, 255) if luma((p[0] << 16) | (p[1] << 8) | p[2]) >= 128 else (0, 0, 0)
                     for p in picture.getdata()])
        self.check(last_shot(shots), lit, "ssd1306")

    def test_ssd1681_epaper_black_white_red(self):
        root = sample_scene()
        body = ds.program(root) + f"""
import board, displayio, epaperdisplay, fourwire
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D10, chip_select=board.D4, reset=board.D11,
                        baudrate=1000000)
d = epaperdisplay.EPaperDisplay(bus, {SSD1681_START!r}, {SSD1681_STOP!r}, width=200, height=200,
                                ram_width=200, ram_height=296, busy_pin=board.D12,
                                write_black_ram_command=0x24, write_color_ram_command=0x26,
                                set_column_window_command=0x44, set_row_window_command=0x45,
                                set_current_column_command=0x4E, set_current_row_command=0x4F,
                                refresh_display_command=0x20, highlight_color=0xFF0000,
                                address_little_endian=True)
root, grids = make_scene()
d.root_group = root
d.refresh()
print("busy", d.busy)
while d.busy:
    pass
print("done", d.time_to_refresh > 170)
try:
    d.refresh()
except RuntimeError:
    print("too soon")
"""
        r, shots = run(body, ["ssd1681,colors=bwr,update_ms=300,color_update_ms=300"], self.tmp)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("busy True", r.stdout)
        self.assertIn("done True", r.stdout)
        self.assertIn("too soon", r.stdout)
        picture = ds.reference(root, 200, 200)
        expected = Image.new("RGB", picture.size)
        red_hue = chroma_hue(0xFF0000)[1]
        out = []
        for p in picture.getdata():
            c = (p[0] << 16) | (p[1] << 8) | p[2]
            ch, hue = chroma_hue(c)
            diff = red_hue - hue
            if ch > 16 and (-10 <= diff <= 10 or diff <= -220 or diff >= 220):
                out.append((255, 0, 0))
            else:
                out.append((255, 255, 255) if luma(c) >= 128 else (0, 0, 0))
        expected.putdata(out)
        self.check(last_shot(shots), expected, "ssd1681")


if __name__ == "__main__":
    unittest.main()
