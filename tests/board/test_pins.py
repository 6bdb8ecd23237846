"""Pins seen from outside the board: levels set through the control socket
read in Python, outputs seen outside, two pins wired together, pins back to
inputs after a run, and the interrupt-masking fault."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from boardlib import Board  # noqa: E402

# code.py helpers: wait until a pin reads a level (the test's handshake).
PRELUDE = """
import board, digitalio, time
def wait_for(pin, level):
    t = time.monotonic()
    while pin.value != level:
        if time.monotonic() - t > 10:
            print("timeout")
            raise SystemExit
        time.sleep(0.005)
"""


class Pins(unittest.TestCase):
    def pin(self, b, n):
        r = b.control({"cmd": "get_pin", "pin": n})
        self.assertTrue(r["ok"], r)
        return r

    def test_level_set_outside_reads_in_python(self):
        code = PRELUDE + """
p = digitalio.DigitalInOut(board.D4)
p.switch_to_input(pull=digitalio.Pull.UP)
print("ready", p.value)
wait_for(p, False)
print("saw low")
wait_for(p, True)
print("saw high")
p.pull = digitalio.Pull.DOWN
print("pulled down", p.value)
wait_for(p, True)
print("driven high", p.value)
"""
        with Board({"code.py": code}) as b:
            b.read_until("ready True")
            self.assertEqual(self.pin(b, 6)["pull"], "up")
            self.assertEqual(b.control({"cmd": "set_pin", "pin": 6, "level": 0})["level"], 0)
            b.read_until("saw low")
            # Released: the pull-up takes the pad high again.
            r = b.control({"cmd": "set_pin", "pin": 6, "level": None})
            self.assertEqual((r["external"], r["level"]), (None, 1))
            b.read_until("saw high")
            b.read_until("pulled down False")
            b.control({"cmd": "set_pin", "pin": 6, "level": 1})
            b.read_until("driven high True")
            for bad in ({"cmd": "set_pin", "pin": 30, "level": 1}, {"cmd": "set_pin", "pin": 6, "level": 2},
                        {"cmd": "set_pin", "pin": 6}, {"cmd": "get_pin", "pin": -1}, {"cmd": "get_pin"},
                        {"cmd": "wire", "a": 6, "b": 6}, {"cmd": "wire", "a": 6}):
                self.assertFalse(b.control(bad)["ok"], bad)

    def test_output_seen_outside_and_reset_after_run(self):
        code = PRELUDE + """
go = digitalio.DigitalInOut(board.D4)
go.switch_to_input(pull=digitalio.Pull.UP)
out = digitalio.DigitalInOut(board.D12)
out.switch_to_output(value=True)
print("high")
wait_for(go, False)
out.value = False
print("low")
wait_for(go, True)
out.switch_to_output(value=True, drive_mode=digitalio.DriveMode.OPEN_DRAIN)
print("released")
wait_for(go, False)
out.value = False
print("sinking")
wait_for(go, True)
print("end")
"""
        with Board({"code.py": code}) as b:
            b.read_until("high\r\n")
            r = self.pin(b, 12)
            self.assertEqual((r["output"], r["driven"], r["level"], r["open_drain"]), (True, True, 1, False))
            b.control({"cmd": "set_pin", "pin": 6, "level": 0})
            b.read_until("low\r\n")
            self.assertEqual(self.pin(b, 12)["level"], 0)
            b.control({"cmd": "set_pin", "pin": 6, "level": 1})
            b.read_until("released\r\n")
            r = self.pin(b, 12)
            # An open-drain high lets go of the pad: an outside pull-up or
            # driver decides its level.
            self.assertEqual((r["open_drain"], r["driven"]), (True, False))
            b.control({"cmd": "set_pin", "pin": 12, "level": 1})
            self.assertEqual(self.pin(b, 12)["level"], 1)
            b.control({"cmd": "set_pin", "pin": 6, "level": 0})
            b.read_until("sinking\r\n")
            # Sinking wins over the outside level on the pad.
            r = self.pin(b, 12)
            self.assertEqual((r["driven"], r["level"]), (True, 0))
            b.control({"cmd": "set_pin", "pin": 6, "level": 1})
            b.read_until("end\r\n")
            b.read_until("Code done running.")
            b.read_until("Press any key")
            # After the run the program's pins are inputs again; the status
            # LED's pin stays with the supervisor.
            for n in (6, 12):
                r = self.pin(b, n)
                self.assertEqual((r["output"], r["pull"]), (False, None), r)
            self.assertTrue(self.pin(b, 13)["output"])

    def test_wired_pins(self):
        code = PRELUDE + """
go = digitalio.DigitalInOut(board.D4)
go.switch_to_input(pull=digitalio.Pull.UP)
wait_for(go, False)
a = digitalio.DigitalInOut(board.D5)
b = digitalio.DigitalInOut(board.D6)
b.switch_to_input()
a.switch_to_output(True)
r = [b.value]
a.value = False
r.append(b.value)
a.switch_to_output(True, digitalio.DriveMode.OPEN_DRAIN)
b.pull = digitalio.Pull.UP
r.append(b.value)
b.pull = digitalio.Pull.DOWN
r.append(b.value)
a.value = False
b.pull = digitalio.Pull.UP
r.append(b.value)
# Both inputs: the pull on one side sets the other.
a.switch_to_input()
r.append(a.value)
print("wired", r)
"""
        with Board({"code.py": code}) as b:
            self.assertTrue(b.control({"cmd": "wire", "a": 7, "b": 8})["ok"])
            self.assertEqual(self.pin(b, 8)["wired_to"], 7)
            b.control({"cmd": "set_pin", "pin": 6, "level": 0})
            b.read_until("wired [True, False, True, False, False, True]")

    def test_enable_without_disable_is_safe_mode(self):
        code = "import microcontroller\nprint('before')\nmicrocontroller.enable_interrupts()\nprint('after')\n"
        with Board({"code.py": code}) as b:
            out = b.read_until("Press any key", timeout=20)
            # (Output just before the reboot may not reach the host: the
            # reset cuts the console, as on the board.)
            self.assertNotIn(b"after", out)
            self.assertIn(b"Interrupts were re-enabled more often than disabled.", out)
            self.assertIn(b"You are in safe mode because:", out)
            ev = b.events()
            self.assertIn(5, [e["reason"] for e in ev if e["event"] == "safe_mode"])


if __name__ == "__main__":
    unittest.main()
