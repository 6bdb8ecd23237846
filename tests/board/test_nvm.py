"""microcontroller.nvm on the simulated board: bytes written survive the
reset button and a power cycle with another firmware run on the same flash
image, and one write costs one erase of the 4 KiB page and its programs."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from boardlib import OSTREL, Board  # noqa: E402

CODE = """
import microcontroller, digitalio, board, time
n = microcontroller.nvm
print("boot", bytes(n[0:4]), bytes(n[4094:]))
if n[0] == 0xFF:
    go = digitalio.DigitalInOut(board.D12)
    go.switch_to_input(pull=digitalio.Pull.UP)
    print("ready")
    while go.value:
        time.sleep(0.005)
    n[0:2] = b"ab"
    n[4094:4096] = b"yz"
    print("written", bytes(n[0:4]))
while True:
    time.sleep(0.05)
"""


class Nvm(unittest.TestCase):
    def test_survives_reset_and_power_cycle(self):
        with Board({"code.py": CODE}) as b:
            b.read_until("ready")
            before = b.control({"cmd": "flash_stats"})
            self.assertTrue(before["ok"], before)
            b.control({"cmd": "set_pin", "pin": 12, "level": 0})
            b.read_until("written b'ab\\xff\\xff'")
            after = b.control({"cmd": "flash_stats"})
            # Two slice stores, each a read-modify-erase-program of the one
            # page: an erase and 4096 / 256 page programs apiece.
            self.assertEqual(after["erases"] - before["erases"], 2)
            self.assertEqual(after["programs"] - before["programs"], 2 * 16)
            self.assertEqual(after["bytes_programmed"] - before["bytes_programmed"], 2 * 4096)
            self.assertTrue(b.control({"cmd": "reset"})["ok"])
            b.read_until("boot b'ab\\xff\\xff' b'yz'")
            b.control({"cmd": "power_off"})
            b.proc.wait(10)
            # Another firmware run on the same flash image reads them too.
            with open(os.path.join(b.dir, "read_nvm.py"), "w") as f:
                f.write("import microcontroller\nprint(bytes(microcontroller.nvm[0:2]))\n")
            r = subprocess.run([OSTREL, "run", "--flash", b.flash, "read_nvm.py"], capture_output=True, timeout=30,
                               cwd=b.dir)
            self.assertIn(b"b'ab'", r.stdout, r)


if __name__ == "__main__":
    unittest.main()
