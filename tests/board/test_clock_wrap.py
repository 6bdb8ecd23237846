"""The clock across its wrap points: the control socket moves the board's
uptime just before supervisor.ticks_ms wraps (2**29 ms) and before the
32-bit millisecond count wraps (2**32 ms, which auto-reload's 750 ms wait
counts in); sleeps keep their length, time.monotonic_ns keeps rising, the
ticks_ms difference modulo 2**29 matches it, and a host write whose 750 ms
settling time spans the wrap still reloads the code."""
import os
import re
import subprocess
import time
import unittest

from boardlib import FLASH_DRIVE, OSTREL, Board

TICKS_WRAP = 1 << 29
# Uptimes (ms) a little before the wraps: supervisor.ticks_ms is the
# millisecond count plus 0x1fff0000, modulo 2**29.
BEFORE_TICKS_WRAP = 7 * TICKS_WRAP + 0x10000 - 1500
BEFORE_MS32_WRAP = (1 << 32) - 1500
BEFORE_SECOND_MS32_WRAP = (1 << 33) - 300

CODE = r"""
import time, supervisor
def wait_past(ms):
    while time.monotonic_ns() // 1000000 < ms:
        time.sleep(0.02)
def steps(tag, n):
    prev_ns = time.monotonic_ns()
    prev_t = supervisor.ticks_ms()
    for i in range(n):
        time.sleep(0.25)
        ns = time.monotonic_ns()
        t = supervisor.ticks_ms()
        print(tag, (ns - prev_ns) // 1000000, (t - prev_t) & 0x1fffffff, t, prev_t, ns // 1000000)
        prev_ns, prev_t = ns, t
print('phase A')
wait_past(%d)
steps('A', 12)
print('phase B')
wait_past(%d)
steps('B', 12)
print('phase C')
while True:
    time.sleep(0.1)
""" % (BEFORE_TICKS_WRAP, BEFORE_MS32_WRAP)


class ClockWrap(unittest.TestCase):
    def steps(self, b, tag, wrap_at):
        wrapped = False
        for _ in range(12):
            line = b.read_until("\n", timeout=10).decode()
            while not line.startswith(tag + " "):
                line = b.read_until("\n", timeout=10).decode()
            dt, dticks, t, prev_t, ms = map(int, line.split()[1:])
            self.assertTrue(245 <= dt <= 600, line)
            self.assertLessEqual(abs(dticks - dt), 3, line)
            wrapped |= t < prev_t
            if wrap_at is not None:
                wrapped |= ms >= wrap_at and ms - dt < wrap_at
        self.assertTrue(wrapped, "no wrap seen in phase " + tag)

    def test_sleep_ticks_and_reload_across_the_wraps(self):
        with Board({"code.py": CODE}) as b:
            b.read_until("phase A")
            r = b.control({"cmd": "set_uptime", "ms": BEFORE_TICKS_WRAP})
            self.assertTrue(r["ok"], r)
            self.steps(b, "A", None)
            b.read_until("phase B")
            self.assertTrue(b.control({"cmd": "set_uptime", "ms": BEFORE_MS32_WRAP})["ok"])
            self.steps(b, "B", 1 << 32)
            b.read_until("phase C")
            # The clock never goes back; a malformed request is refused.
            self.assertFalse(b.control({"cmd": "set_uptime", "ms": 1000})["ok"])
            self.assertFalse(b.control({"cmd": "set_uptime", "ms": "soon"})["ok"])
            if not FLASH_DRIVE:
                return
            self.assertTrue(b.control({"cmd": "set_uptime", "ms": BEFORE_SECOND_MS32_WRAP})["ok"])
            with open(os.path.join(b.dir, "note.txt"), "w") as f:
                f.write("host write\n")
            t0 = time.monotonic()
            r = subprocess.run([OSTREL, "drive", "--disk", os.path.join(b.dir, "ostrel-disk.sock"), "cp",
                                "note.txt", ":/note.txt"], cwd=b.dir, capture_output=True, timeout=30)
            self.assertEqual(r.returncode, 0, r.stderr)
            b.read_until("code.py output:", timeout=10)
            b.read_until("phase A", timeout=10)
            self.assertLess(time.monotonic() - t0, 3)
            status = b.control({"cmd": "status"})
            self.assertGreater(status["uptime_ms"], 1 << 33)


if __name__ == "__main__":
    unittest.main()
