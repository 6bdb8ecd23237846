"""EPaperDisplay seen from the wire (the recording SPI target): planes,
sequences and their delays, the refresh command forms, a panel whose busy
line never clears, and a bus that cannot be taken."""
import os
import time
import unittest

import recorded_panel
from test_display_bus import Run

EPAPER = """
import board, displayio, epaperdisplay, fourwire, time
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D10, chip_select=board.D9, baudrate=1000000)
START = b"\\x01\\x81\\x05\\xff\\x11\\x01\\x03"
STOP = b"\\x10\\x01\\x01"
def epd(**kw):
    args = dict(width=64, height=16, ram_width=64, ram_height=16, write_black_ram_command=0x24,
                refresh_display_command=0x20, refresh_time=0.05, seconds_per_frame=0)
    args.update(kw)
    return epaperdisplay.EPaperDisplay(bus, START, STOP, **args)
def scene(d, color):
    g = displayio.Group()
    b = displayio.Bitmap(64, 16, 2)
    b.fill(1)
    p = displayio.Palette(2)
    p[1] = color
    g.append(displayio.TileGrid(b, pixel_shader=p))
    d.root_group = g
"""


def commands(log):
    """[(command, [data bytes], time of its select)] in order."""
    out = []
    t = None
    for tag, value in recorded_panel.parse(log):
        if tag == "S":
            t = int(value)
        elif tag == "C":
            out.append([int(value, 16), [], t])
        elif tag == "D" and out:
            out[-1][1].append(int(value, 16))
    return out


class EPaperWire(unittest.TestCase):
    def run_epd(self, body):
        run = Run(EPAPER + body)
        self.addCleanup(run.close)
        self.assertEqual(run.status, 0, run.output)
        return run, commands(run.log)

    def planes(self, cmds):
        return {c: len(d) for c, d, _ in cmds if c in (0x24, 0x26)}, [c for c, _, _ in cmds]

    def test_planes_and_colour_modes(self):
        cases = [
            # (arguments, {RAM command: bytes}, first data byte of each plane)
            ("", {0x24: 64 * 16 // 8}, {0x24: 0xFF}),
            ("write_color_ram_command=0x26", {0x24: 128, 0x26: 128}, {0x24: 0xFF, 0x26: 0x00}),
            ("write_color_ram_command=0x26, highlight_color=0xFF0000", {0x24: 128, 0x26: 128},
             {0x24: 0x00, 0x26: 0xFF}),
            ("highlight_color=0xFF0000", {0x24: 64 * 16 // 4}, None),
        ]
        for args, sizes, first in cases:
            with self.subTest(args=args):
                run, cmds = self.run_epd(f"d = epd({args})\nscene(d, 0xFF0000 if 'highlight' in {args!r} else 0xFFFFFF)\n"
                                         "d.refresh()\nprint('ok')\n")
                self.assertEqual({c: len(d) for c, d, _ in cmds if c in (0x24, 0x26)}, sizes)
                if first:
                    self.assertEqual({c: d[0] for c, d, _ in cmds if c in (0x24, 0x26)}, first)

    def test_sequences_delays_and_refresh_command_forms(self):
        run, cmds = self.run_epd("d = epd(two_byte_sequence_length=False)\nscene(d, 0xFFFFFF)\nd.refresh()\n"
                                 "while d.busy:\n    pass\n")
        names = [c for c, _, _ in cmds]
        # start sequence (0x01 with 0x05, 0x11 with 0x03), the plane, the
        # refresh command alone, then the stop sequence.
        self.assertEqual(names, [0x01, 0x11, 0x24, 0x20, 0x10], names)
        self.assertEqual(cmds[0][1], [0x05])
        self.assertGreaterEqual(cmds[1][2] - cmds[0][2], 500)  # delay byte 255
        self.assertEqual(cmds[3][1], [])
        # The two-byte form: 0x12 becomes 0x12 0x00 0x00, one command.
        run, cmds = self.run_epd("""
START = b"\\x01\\x80\\x01\\x05\\x0a\\x11\\x00\\x01\\x03"
STOP = b"\\x10\\x00\\x01\\x01"
d = epd(two_byte_sequence_length=True, refresh_display_command=0x12)
scene(d, 0xFFFFFF)
d.refresh()
while d.busy:
    pass
""")
        names = [c for c, _, _ in cmds]
        self.assertEqual(names, [0x01, 0x11, 0x24, 0x12, 0x10], names)
        self.assertEqual((cmds[0][1], cmds[1][1], cmds[3][1], cmds[4][1]), ([0x05], [0x03], [], [0x01]))

    def test_panel_that_stays_busy(self):
        # busy_state=False: the unwired line reads low, so the panel looks
        # busy for ever. Nothing may hang: the waits give up.
        t0 = time.monotonic()
        run, cmds = self.run_epd("""
START = b"\\x11\\x01\\x03"
d = epd(busy_pin=board.D12, busy_state=False, refresh_time=0.2)
scene(d, 0xFFFFFF)
d.refresh()
print("busy", d.busy)
try:
    d.refresh()
except RuntimeError:
    print("refused while busy")
t = time.monotonic()
while d.busy:
    pass
print("gave up", time.monotonic() - t < 5)
displayio.release_displays()
print("released")
""")
        self.assertIn("busy True", run.output)
        self.assertIn("refused while busy", run.output)
        self.assertIn("gave up True", run.output)
        self.assertIn("released", run.output)
        self.assertLess(time.monotonic() - t0, 30)
        self.assertEqual([c for c, _, _ in cmds].count(0x10), 1)  # stopped once

    def test_released_while_refreshing(self):
        run, cmds = self.run_epd("""
d = epd(refresh_time=5)
scene(d, 0xFFFFFF)
d.refresh()
print("busy", d.busy)
displayio.release_displays()
print("released")
""")
        self.assertIn("busy True", run.output)
        names = [c for c, _, _ in cmds]
        self.assertEqual(names[-1], 0x10)  # the panel is put to sleep

    def test_bus_that_cannot_be_taken(self):
        run, cmds = self.run_epd("""
spi = board.SPI()
d = epd()
scene(d, 0xFFFFFF)
spi.try_lock()
try:
    d.refresh()
except RuntimeError:
    print("refused: bus taken")
spi.unlock()
d.refresh()
while d.busy:
    pass
print("drawn")
""")
        self.assertIn("refused: bus taken", run.output)
        self.assertIn("drawn", run.output)
        self.assertEqual([c for c, _, _ in cmds].count(0x24), 1)

    def test_busdisplay_bus_taken_postpones(self):
        run = Run("""
spi = board.SPI()
d = busdisplay.BusDisplay(bus, b"", width=16, height=16, auto_refresh=False)
g = displayio.Group()
d.root_group = g
marker()
spi.try_lock()
print("locked refresh", d.refresh())
spi.unlock()
marker()
d.refresh()
marker()
""")
        self.addCleanup(run.close)
        self.assertEqual(run.status, 0, run.output)
        transfers, _ = recorded_panel.decode(run.log)
        self.assertIn("locked refresh True", run.output)
        self.assertEqual(transfers[1].bytes, 0)
        self.assertEqual(transfers[2].data, 16 * 16 * 2 + 8)


if __name__ == "__main__":
    unittest.main()
