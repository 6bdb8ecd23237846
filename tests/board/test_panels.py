"""Display panels driven by hand from Python (busio + digitalio, the
controllers' raw commands), seen from outside: screenshots compared pixel by
pixel with the picture the commands describe (drawn here with PIL), the
control socket's panel requests and byte counts, and the files --screenshots
writes after refreshes. A mismatch keeps both pictures and their difference
in a folder named in the failure."""
import glob
import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image, ImageChops, ImageDraw

sys.path.insert(0, os.path.dirname(__file__))
from boardlib import OSTREL, Board  # noqa: E402

# On-board helpers: an SPI command frame with a D/C line, 9-bit words for
# a three-wire panel, I2C commands for the OLED.
HELPERS = """
import board, busio, digitalio, time
spi = board.SPI()
def out(pin, value):
    d = digitalio.DigitalInOut(pin)
    d.switch_to_output(value=value)
    return d
def lock():
    while not spi.try_lock():
        pass
    spi.configure(baudrate=24000000)
def frame(cs, dc, cmd, data=b""):
    cs.value = False
    dc.value = False
    spi.write(bytes([cmd]))
    if data:
        dc.value = True
        spi.write(data)
    cs.value = True
def words9(cs, words):
    # (dc, byte) words, D/C bit first, packed into bytes; the spare bits of
    # the last byte are dropped by the chip-select pulse.
    acc = 0
    bits = 0
    buf = bytearray()
    for dcbit, b in words:
        acc = (acc << 9) | (dcbit << 8) | b
        bits += 9
        while bits >= 8:
            buf.append((acc >> (bits - 8)) & 0xFF)
            bits -= 8
        acc &= (1 << bits) - 1
    if bits:
        buf.append((acc << (8 - bits)) & 0xFF)
    cs.value = False
    spi.write(buf)
    cs.value = True
"""

TFT_CODE = HELPERS + """
cs = out(board.D9, True)
dc = out(board.D10, True)
lock()
frame(cs, dc, 0x01)
time.sleep(0.12)
frame(cs, dc, 0x11)
frame(cs, dc, 0x3A, b"\\x55")
frame(cs, dc, 0x36, b"\\x00")
frame(cs, dc, 0x21)
frame(cs, dc, 0x13)
frame(cs, dc, 0x29)
def fill(x0, y0, x1, y1, colour):
    frame(cs, dc, 0x2A, bytes([x0 >> 8, x0 & 255, x1 >> 8, x1 & 255]))
    frame(cs, dc, 0x2B, bytes([y0 >> 8, y0 & 255, y1 >> 8, y1 & 255]))
    row = bytes([colour >> 8, colour & 255]) * (x1 - x0 + 1)
    cs.value = False
    dc.value = False
    spi.write(b"\\x2c")
    dc.value = True
    for y in range(y0, y1 + 1):
        spi.write(row)
    cs.value = True
fill(0, 0, 239, 119, 0xF800)
fill(0, 120, 119, 239, 0x07E0)
fill(120, 120, 239, 239, 0x001F)
fill(100, 100, 109, 109, 0xFFFF)
spi.unlock()
i2c = board.I2C()
while not i2c.try_lock():
    pass
init = bytes([0xAE, 0xD5, 0x80, 0xA8, 0x3F, 0xD3, 0x00, 0x40, 0x8D, 0x14, 0x20, 0x00, 0xA1, 0xC8, 0xDA, 0x12,
              0x81, 0xCF, 0xD9, 0xF1, 0xDB, 0x40, 0xA4, 0xA6, 0xAF])
for c in init:
    i2c.writeto(0x3C, bytes([0x80, c]))
i2c.writeto(0x3C, b"\\x00\\x21\\x00\\x7f\\x22\\x00\\x07")
page = bytearray(128)
for x in range(0, 128, 2):
    page[x] = 0xFF
i2c.writeto(0x3C, b"\\x40" + page * 8)
print("scan", i2c.scan())
try:
    i2c.writeto(0x3D, b"\\x80\\xaf")
except OSError as e:
    print("absent", e.errno)
i2c.unlock()
print("drawn")
"""


def keep_mismatch(name, got, want):
    """Writes the picture got, the picture wanted and their difference into a
    folder kept after the test; returns its path."""
    folder = tempfile.mkdtemp(prefix="ostrel-panel-mismatch-")
    got.save(os.path.join(folder, name + "-got.png"))
    want.save(os.path.join(folder, name + "-want.png"))
    ImageChops.difference(got.convert("RGB"), want.convert("RGB")).save(os.path.join(folder, name + "-diff.png"))
    return folder


class PanelCase(unittest.TestCase):
    def assert_picture(self, path, want, name):
        got = Image.open(path).convert("RGB")
        self.assertEqual(got.size, want.size, path)
        if ImageChops.difference(got, want).getbbox() is not None:
            diff = [(x, y, got.getpixel((x, y)), want.getpixel((x, y)))
                    for y in range(want.size[1]) for x in range(want.size[0])
                    if got.getpixel((x, y)) != want.getpixel((x, y))]
            folder = keep_mismatch(name, got, want)
            self.fail("%s: %d pixels differ, first %r; pictures in %s" % (name, len(diff), diff[0], folder))

    def shots(self, folder, index):
        return sorted(glob.glob(os.path.join(folder, "panel%d-*.png" % index)))


def tft_picture():
    im = Image.new("RGB", (240, 240))
    d = ImageDraw.Draw(im)
    d.rectangle((0, 0, 239, 119), fill=(255, 0, 0))
    d.rectangle((0, 120, 119, 239), fill=(0, 255, 0))
    d.rectangle((120, 120, 239, 239), fill=(0, 0, 255))
    d.rectangle((100, 100, 109, 109), fill=(255, 255, 255))
    return im


def oled_picture():
    im = Image.new("RGB", (128, 64))
    d = ImageDraw.Draw(im)
    for x in range(0, 128, 2):
        d.line((x, 0, x, 63), fill=(255, 255, 255))
    return im


class BoardPanels(PanelCase):
    def test_tft_and_oled_through_the_control_socket(self):
        with Board({"code.py": TFT_CODE},
                   extra_args=["--panel", "st7789", "--panel", "ssd1306", "--screenshots", "shots"]) as b:
            out = b.read_until("drawn")
            # The OLED answers its address; nothing answers at 0x3D.
            self.assertIn(b"scan [60]", out)
            self.assertIn(b"absent 5", out)
            listing = b.control({"cmd": "panels"})
            self.assertTrue(listing["ok"], listing)
            self.assertEqual([(p["model"], p["bus"], p["width"], p["height"]) for p in listing["panels"]],
                             [("st7789", "spi", 240, 240), ("ssd1306", "i2c", 128, 64)])
            self.assertEqual((listing["panels"][0]["cs"], listing["panels"][0]["dc"]), (9, 10))
            self.assertEqual(listing["panels"][1]["address"], 0x3C)

            shot = os.path.join(b.dir, "tft.png")
            r = b.control({"cmd": "screenshot", "panel": 0, "path": shot})
            self.assertEqual(r, {"ok": True, "width": 240, "height": 240})
            self.assert_picture(shot, tft_picture(), "st7789")
            oled = os.path.join(b.dir, "oled.png")
            self.assertTrue(b.control({"cmd": "screenshot", "panel": 1, "path": oled})["ok"])
            self.assert_picture(oled, oled_picture(), "ssd1306")

            # Every byte counted: 7 set-up frames, then 4 fills of two window
            # frames (4 parameters each) and a RAM write.
            st = b.control({"cmd": "panel_stats", "panel": 0})
            self.assertTrue(st["ok"], st)
            pixels = 240 * 120 + 120 * 120 * 2 + 100
            self.assertEqual(st["pixels"], pixels)
            self.assertEqual(st["commands"], 7 + 4 * 3)
            self.assertEqual(st["data_bytes"], 2 + 4 * 8 + pixels * 2)
            self.assertEqual(st["bytes"], st["commands"] + st["data_bytes"])
            self.assertEqual(st["ignored"], 0)
            self.assertEqual(st["resets"], 1)
            self.assertEqual((st["sleeping"], st["display_on"], st["colmod"], st["window"]),
                             (False, True, 0x55, [100, 100, 109, 109]))
            # The query cleared the counters; "keep" reads without clearing.
            again = b.control({"cmd": "panel_stats", "panel": 0, "keep": True})
            self.assertEqual((again["bytes"], again["pixels"]), (0, 0))
            oled_stats = b.control({"cmd": "panel_stats", "panel": 1})
            self.assertEqual(oled_stats["pixels"], 8192)
            self.assertEqual(oled_stats["bytes"], 25 * 2 + 7 + 1025)
            self.assertEqual(oled_stats["commands"], 25 + 6)

            # After the burst of writes, one file per panel, showing the same.
            shots = os.path.join(b.dir, "shots")
            for _ in range(200):
                if self.shots(shots, 0) and self.shots(shots, 1):
                    break
                b.read_for(0.02)
            self.assert_picture(self.shots(shots, 0)[-1], tft_picture(), "st7789-after-refresh")
            self.assert_picture(self.shots(shots, 1)[-1], oled_picture(), "ssd1306-after-refresh")
            self.assertLessEqual(len(self.shots(shots, 0)), 3, self.shots(shots, 0))

            for bad in ({"cmd": "screenshot", "panel": 5, "path": shot},
                        {"cmd": "screenshot", "panel": 0},
                        {"cmd": "screenshot", "panel": 0, "path": "/nonexistent/dir/x.png"},
                        {"cmd": "panel_stats", "panel": -1},
                        {"cmd": "panel_stats", "panel": "x"}):
                r = b.control(bad)
                self.assertFalse(r["ok"], bad)
                self.assertIn("error", r)

    def test_panel_keeps_its_picture_across_a_board_reset(self):
        # The panel is not reset with the processor: what it showed and what
        # it counted outlive the restart of the firmware.
        with Board({"code.py": "print('idle')\n", "draw.py": TFT_CODE},
                   extra_args=["--panel", "st7789", "--panel", "ssd1306"]) as b:
            b.enter_repl()
            b.write("import draw\r")
            b.read_until("drawn")
            b.read_until(">>> ")
            self.assertTrue(b.control({"cmd": "reset"})["ok"])
            b.read_until("idle", timeout=15)
            shot = os.path.join(b.dir, "after-reset.png")
            self.assertTrue(b.control({"cmd": "screenshot", "panel": 0, "path": shot})["ok"])
            self.assert_picture(shot, tft_picture(), "st7789-after-reset")
            oled = os.path.join(b.dir, "oled-after-reset.png")
            self.assertTrue(b.control({"cmd": "screenshot", "panel": 1, "path": oled})["ok"])
            self.assert_picture(oled, oled_picture(), "ssd1306-after-reset")
            st = b.control({"cmd": "panel_stats", "panel": 0})
            self.assertEqual(st["pixels"], 240 * 120 + 120 * 120 * 2 + 100)


EPAPER_AND_MEMORY_CODE = HELPERS + """
ecs = out(board.D4, True)
edc = out(board.D10, True)
rst = out(board.D11, True)
busy = digitalio.DigitalInOut(board.D12)
busy.switch_to_input()
def wait_busy(what):
    t = time.monotonic()
    while busy.value:
        if time.monotonic() - t > 10:
            raise RuntimeError("busy stuck " + what)
        time.sleep(0.01)
lock()
rst.value = False
time.sleep(0.01)
rst.value = True
time.sleep(0.01)
frame(ecs, edc, 0x12)
wait_busy("reset")
frame(ecs, edc, 0x01, b"\\xc7\\x00\\x00")
frame(ecs, edc, 0x11, b"\\x01")
frame(ecs, edc, 0x44, b"\\x00\\x18")
frame(ecs, edc, 0x45, b"\\xc7\\x00\\x00\\x00")
frame(ecs, edc, 0x4E, b"\\x00")
frame(ecs, edc, 0x4F, b"\\xc7\\x00")
# Top half black: the first rows written land at the top of the glass.
ecs.value = False
edc.value = False
spi.write(b"\\x24")
edc.value = True
for y in range(200):
    spi.write((b"\\x00" if y < 100 else b"\\xff") * 25)
ecs.value = True
frame(ecs, edc, 0x22, b"\\xf7")
frame(ecs, edc, 0x20)
print("busy after activation", busy.value)
wait_busy("update")
frame(ecs, edc, 0x10, b"\\x01")
print("asleep", busy.value)

# The Sharp panel: chip select active high, line addresses bit-reversed.
scs = out(board.D5, False)
def rev(n):
    r = 0
    for i in range(8):
        r = (r << 1) | ((n >> i) & 1)
    return r
scs.value = True
spi.write(b"\\x20\\x00")
scs.value = False
scs.value = True
buf = bytearray([0x80 | 0x40])
for line in range(1, 241, 2):
    buf.append(rev(line))
    buf.extend(b"\\x00" * 25 + b"\\xff" * 25)
    buf.append(0)
buf.append(0)
spi.write(buf)
scs.value = False

# A three-wire TFT (no D/C line): 9-bit words.
tcs = out(board.D6, True)
words9(tcs, [(0, 0x01)])
words9(tcs, [(0, 0x11)])
words9(tcs, [(0, 0x3A), (1, 0x55)])
words9(tcs, [(0, 0x21)])
words9(tcs, [(0, 0x29)])
words9(tcs, [(0, 0x2A), (1, 0), (1, 0), (1, 0), (1, 239)])
words9(tcs, [(0, 0x2B), (1, 0), (1, 0), (1, 0), (1, 239)])
row = [(1, 0x07), (1, 0xE0)] * 240
words9(tcs, [(0, 0x2C)] + row)
for y in range(239):
    words9(tcs, [(0, 0x3C)] + row)
spi.unlock()
print("drawn")
"""


def epaper_picture():
    im = Image.new("RGB", (200, 200), (255, 255, 255))
    ImageDraw.Draw(im).rectangle((0, 0, 199, 99), fill=(0, 0, 0))
    return im


def sharp_picture():
    # Odd lines (1, 3, ...) written: left half black, right half white; the
    # even lines stay as the clear left them (white).
    im = Image.new("RGB", (400, 240), (255, 255, 255))
    d = ImageDraw.Draw(im)
    for y in range(0, 240, 2):
        d.line((0, y, 199, y), fill=(0, 0, 0))
    return im


class RunPanels(PanelCase):
    def test_epaper_memory_lcd_and_three_wire_tft(self):
        with tempfile.TemporaryDirectory(prefix="ostrel-panels-") as tmp:
            script = os.path.join(tmp, "draw.py")
            with open(script, "w") as f:
                f.write(EPAPER_AND_MEMORY_CODE)
            shots = os.path.join(tmp, "shots")
            r = subprocess.run([OSTREL, "run", "--panel", "ssd1681,update_ms=300", "--panel", "ls027b7dh01",
                                "--panel", "st7789,cs=D6,dc=none", "--screenshots", shots, script],
                               capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("busy after activation True", r.stdout)
            self.assertIn("asleep True", r.stdout)
            self.assertIn("drawn", r.stdout)
            # One update: one file, showing what the RAM held.
            epaper = self.shots(shots, 0)
            self.assertEqual(len(epaper), 1, epaper)
            self.assert_picture(epaper[0], epaper_picture(), "ssd1681")
            # The memory LCD: one file per transfer that changed it.
            sharp = self.shots(shots, 1)
            self.assertEqual(len(sharp), 2, sharp)
            self.assert_picture(sharp[0], Image.new("RGB", (400, 240), (255, 255, 255)), "sharp-cleared")
            self.assert_picture(sharp[1], sharp_picture(), "sharp")
            tft = self.shots(shots, 2)
            self.assertGreaterEqual(len(tft), 1)
            self.assert_picture(tft[-1], Image.new("RGB", (240, 240), (0, 255, 0)), "st7789-3wire")

    def test_bad_panel_options_are_usage_errors(self):
        with tempfile.TemporaryDirectory(prefix="ostrel-panels-") as tmp:
            script = os.path.join(tmp, "x.py")
            with open(script, "w") as f:
                f.write("print(1)\n")
            for args in (["--panel", "st9999"], ["--panel", "st7789,cs=99"], ["--panel", "st7789", "--panel",
                                                                              "ssd1681,cs=D9"],
                         ["--screenshots", os.path.join(script, "sub")]):
                r = subprocess.run([OSTREL, "run"] + args + [script], capture_output=True, text=True, timeout=30)
                self.assertEqual(r.returncode, 2, (args, r.stderr))
                self.assertIn("ostrel:", r.stderr)


if __name__ == "__main__":
    unittest.main()
