"""A rotary encoder turned through the control socket, counted by
rotaryio.IncrementalEncoder from pin-change interrupts."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from boardlib import Board  # noqa: E402

CODE = """
import board, rotaryio, time, digitalio
enc = rotaryio.IncrementalEncoder(board.D4, board.D5)
go = digitalio.DigitalInOut(board.D12)
go.switch_to_input(pull=digitalio.Pull.UP)
print("ready", enc.position)
last = enc.position
while True:
    p = enc.position
    if p != last:
        print("position", p)
        last = p
    if not go.value:
        if enc.divisor == 4:
            enc.divisor = 2
            print("divisor 2")
            while not go.value:
                time.sleep(0.005)
        else:
            break
    time.sleep(0.005)
enc.deinit()
print("done")
"""


class Encoder(unittest.TestCase):
    def step(self, b, steps, bounce=0):
        r = b.control({"cmd": "encoder_step", "a": 6, "b": 7, "steps": steps, "bounce": bounce})
        self.assertTrue(r["ok"], r)

    def test_steps_both_ways_bounce_and_divisor(self):
        with Board({"code.py": CODE}) as b:
            b.read_until("ready 0")
            self.step(b, 1)
            b.read_until("position 1\r\n")
            self.step(b, 3)
            b.read_until("position 4\r\n")
            self.step(b, -2)
            b.read_until("position 2\r\n")
            # Contact bounce: every edge chatters, the count stays exact.
            self.step(b, 2, bounce=3)
            b.read_until("position 4\r\n")
            self.step(b, -1, bounce=2)
            b.read_until("position 3\r\n")
            b.control({"cmd": "set_pin", "pin": 12, "level": 0})
            b.read_until("divisor 2")
            b.control({"cmd": "set_pin", "pin": 12, "level": None})
            # Half the quarter steps per count: one detent counts two.
            self.step(b, 1)
            b.read_until("position 5\r\n")
            self.step(b, -1)
            b.read_until("position 3\r\n")
            for bad in ({"cmd": "encoder_step", "a": 6, "b": 6, "steps": 1},
                        {"cmd": "encoder_step", "a": 6, "b": 30, "steps": 1},
                        {"cmd": "encoder_step", "a": 6, "b": 7},
                        {"cmd": "encoder_step", "a": 6, "b": 7, "steps": 1, "bounce": 11}):
                self.assertFalse(b.control(bad)["ok"], bad)
            b.control({"cmd": "set_pin", "pin": 12, "level": 0})
            b.read_until("done")
            # After deinit the pins' edges reach nothing.
            self.step(b, 2)
            b.read_until("Code done running.")

    def test_encoder_left_at_end_of_run_is_finalised(self):
        # The run's heap goes away with the encoder on it: its interrupt
        # callbacks must leave the GPIO bank first.
        code = "import board, rotaryio\nenc = rotaryio.IncrementalEncoder(board.D4, board.D5)\nprint('made')\n"
        with Board({"code.py": code}) as b:
            b.read_until("made")
            b.read_until("Code done running.")
            self.step(b, 5, bounce=1)
            self.assertTrue(b.control({"cmd": "status"})["ok"])
            b.enter_repl()
            b.write("1 + 1\r")
            b.read_until("2\r\n>>> ")


if __name__ == "__main__":
    unittest.main()
