"""A display set up by code.py outlives the program: after the run it
refreshes on its own, shows the console group, keeps its pins, and the
next run must release it before making another."""
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from boardlib import Board  # noqa: E402
import recorded_panel  # noqa: E402

CODE = """
import board, busdisplay, displayio, fourwire, gc
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D10, chip_select=board.D9)
d = busdisplay.BusDisplay(bus, b"\\x11\\x80\\x05\\x29\\x00", width=64, height=32, auto_refresh=False)

def scene():
    g = displayio.Group()
    b = displayio.Bitmap(64, 32, 2)
    b.fill(1)
    p = displayio.Palette(2)
    p[1] = 0xFF0000
    g.append(displayio.TileGrid(b, pixel_shader=p))
    d.root_group = g

scene()
# Only the display holds the group now.
gc.collect()
junk = [bytearray(64) for _ in range(300)]
gc.collect()
print("members", len(d.root_group), d.root_group[0].bitmap[3, 3])
d.refresh()
print("run over")
# The test looks at the red picture before the run ends.
import time
time.sleep(1)
"""


class DisplayLifecycle(unittest.TestCase):
    def test_display_survives_the_run(self):
        logdir = tempfile.mkdtemp(prefix="ostrel-spi-")
        self.addCleanup(shutil.rmtree, logdir, True)
        log = os.path.join(logdir, "spi.log")
        with Board({"code.py": CODE}, extra_args=["--spi", f"recorder@9:{log},dc=10"]) as b:
            b.read_until("members 1 1")
            b.read_until("run over")
            px = recorded_panel.snapshot_of(log, 64, 32)
            self.assertEqual(sum(1 for p in px.getdata() if p == (255, 0, 0)), 64 * 32)
            b.read_until("Press any key to enter the REPL")
            # After the run the display refreshes by itself and shows the
            # console group (the terminal's light text on black: the red
            # picture is gone), with its pins kept.
            deadline = time.monotonic() + 15
            red = console = 0
            while time.monotonic() < deadline:
                px = recorded_panel.snapshot_of(log, 64, 32)
                red = sum(1 for p in px.getdata() if p == (255, 0, 0))
                console = sum(1 for p in px.getdata() if p in ((0, 0, 0), (255, 255, 255)))
                if console == 64 * 32:
                    break
                time.sleep(0.2)
            self.assertEqual(console, 64 * 32, f"red {red}")
            # The next run: a second display without releasing the first
            # is refused; releasing first works.
            b.write(b"\r")
            b.read_until(">>> ")
            b.write(b"import busdisplay, board, fourwire\r")
            b.read_until(">>> ")
            b.write(b"fourwire.FourWire(board.SPI())\r")
            b.read_until("RuntimeError")
            b.write(b"import displayio; displayio.release_displays(); print('ok', fourwire.FourWire(board.SPI()))\r")
            b.read_until("ok <FourWire>")


if __name__ == "__main__":
    unittest.main()


EPAPER_CODE = """
import board, displayio, epaperdisplay, fourwire
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D10, chip_select=board.D4, reset=board.D11, baudrate=1000000)
START = b"\\x12\\x80\\x14\\x11\\x01\\x03\\x01\\x03\\xc7\\x00\\x01\\x22\\x01\\xf4"
d = epaperdisplay.EPaperDisplay(bus, START, b"\\x10\\x81\\x01\\x64", width=200, height=200, ram_width=200,
                                ram_height=296, busy_pin=board.D12, write_black_ram_command=0x24,
                                set_column_window_command=0x44, set_row_window_command=0x45,
                                set_current_column_command=0x4E, set_current_row_command=0x4F,
                                refresh_display_command=0x20, address_little_endian=True)
print("epaper ready", d.time_to_refresh)
"""


class EPaperAfterRun(unittest.TestCase):
    def test_console_refresh_in_the_wait(self):
        # The program only sets the display up; the wait after the run
        # shows the console on it once (the panel's update completes).
        with Board({"code.py": EPAPER_CODE}, extra_args=["--panel", "ssd1681,update_ms=200"]) as b:
            b.read_until("epaper ready 0.0")
            b.read_until("Press any key to enter the REPL")
            deadline = time.monotonic() + 10
            refreshes = 0
            while time.monotonic() < deadline and refreshes == 0:
                stats = b.control({"cmd": "panel_stats", "panel": 0, "keep": True})
                refreshes = stats.get("refreshes", 0)
                time.sleep(0.2)
            self.assertEqual(refreshes, 1, stats)
            # Rate-limited: no second update within the wait.
            time.sleep(1.0)
            self.assertEqual(b.control({"cmd": "panel_stats", "panel": 0})["refreshes"], 1)
