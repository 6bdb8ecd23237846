"""Boot, code.py, boot_out.txt, the LED, reloads, safe mode and faults as a
user and the outside world see them."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from boardlib import Board  # noqa: E402


def led_changes(events):
    return [(e["t"], e["on"]) for e in events if e["event"] == "led"]


class Lifecycle(unittest.TestCase):
    def test_boot_code_and_boot_out(self):
        boot = "print('boot says hi')\n"
        with Board({"boot.py": boot, "code.py": "print('first line')\nprint(6*7)\n"}) as b:
            t0 = time.monotonic()
            out = b.read_until("first line")
            boot_to_first = time.monotonic() - t0
            self.assertIn(b"code.py output:\r\n", out)
            self.assertIn(b"Auto-reload is on", out)
            b.read_until("42\r\n")
            b.read_until("Code done running.")
            b.read_until("Press any key to enter the REPL. Use CTRL-D to reload.")
            text = b.read_drive("boot_out.txt").decode()
            lines = text.split("\r\n")  # captured as the console shows it
            self.assertTrue(lines[0].startswith("Tamsel Ostrel "), text)
            self.assertEqual(lines[1], "Board ID:tamsel_lirrow_rp2040_zephyr")
            self.assertRegex(lines[2], r"^UID:[0-9A-F]{64}$")
            self.assertIn("boot.py output:\r\nboot says hi\r\n", text)
            print("boot to first line of code.py output: %.3f s" % boot_to_first)
            # Success: one green blink, 100 ms on, then dark.
            time.sleep(0.3)
            changes = led_changes(b.events())
            # The safe-mode window blinks four times first.
            self.assertGreaterEqual(len(changes), 8 + 2, changes)
            on_t, off_t = changes[8][0], changes[9][0]
            self.assertTrue(changes[8][1] and not changes[9][1])
            self.assertAlmostEqual(off_t - on_t, 0.1, delta=0.04)

    def test_boot_out_truncated_and_not_rewritten(self):
        boot = "for i in range(100):\n    print('line %03d' % i)\n"
        with Board({"boot.py": boot, "code.py": ""}) as b:
            b.read_until("Press any key")
            data = b.read_drive("boot_out.txt")
            self.assertLessEqual(len(data), 512)
            self.assertTrue(data.endswith(b"[truncated due to length]\n"), data[-60:])
            mtime = b.drive_stamp("boot_out.txt")
            b.control({"cmd": "reset"})
            b.read_until("Press any key")
            self.assertEqual(b.drive_stamp("boot_out.txt"), mtime)
            self.assertEqual(b.read_drive("boot_out.txt"), data)

    def test_exception_blinks_red_twice_and_repl(self):
        with Board({"code.py": "x = 1\nraise ValueError('bad')\n"}) as b:
            out = b.read_until("Press any key")
            self.assertIn(b'File "code.py", line 2', out)
            self.assertIn(b"ValueError: bad", out)
            time.sleep(1.0)
            changes = led_changes(b.events())[8:]
            ons = [c for c in changes if c[1]]
            self.assertEqual(len(ons), 2, changes)
            self.assertAlmostEqual(ons[1][0] - ons[0][0], 0.4, delta=0.05)
            b.write("\r")
            b.read_until(">>> ", timeout=7)
            b.write("import supervisor\r")
            b.read_until(">>> ")
            b.write("print(supervisor.get_previous_traceback().splitlines()[-1])\r")
            b.read_until("ValueError: bad\r\n>>> ")

    def test_double_extension_and_code_txt_first(self):
        with Board({"code.py.txt": "print('doubled')\n"}) as b:
            out = b.read_until("Press any key")
            self.assertIn(b"doubled", out)
            self.assertIn(b"two extensions", out)
        with Board({"code.txt": "print('txt wins')\n", "code.py": "print('py')\n"}) as b:
            out = b.read_until("Press any key")
            self.assertIn(b"txt wins", out)
            self.assertNotIn(b"\npy\r\n", out)

    def test_sys_exit_goes_to_repl_and_odd_values(self):
        with Board({"code.py": "import sys\nsys.exit('so long')\n"}) as b:
            out = b.read_until(">>> ", timeout=10)
            self.assertIn(b"so long\r\n", out)
            self.assertNotIn(b"Press any key", out)

    def test_reload_and_next_code_file(self):
        code = ("import supervisor\n"
                "print('reason', supervisor.runtime.run_reason)\n"
                "if supervisor.runtime.run_reason == 0:\n"
                "    supervisor.set_next_code_file('other.py')\n"
                "    supervisor.reload()\n")
        with Board({"code.py": code, "other.py": "print('other ran')\n"}) as b:
            b.read_until("reason 0")
            b.read_until("soft reboot")
            out = b.read_until("Press any key")
            self.assertIn(b"other.py output:", out)
            self.assertIn(b"other ran", out)
            b.write("\x04")  # Ctrl-D in the wait: reload; the record is gone
            out = b.read_until("Press any key", timeout=10)
            self.assertIn(b"reason 3", out)

    def test_ctrl_c_stops_endless_code(self):
        with Board({"code.py": "i = 0\nwhile True:\n    i += 1\n"}) as b:
            b.read_until("code.py output:")
            time.sleep(0.3)
            b.write("\x03")
            out = b.read_until("Press any key")
            self.assertIn(b"KeyboardInterrupt", out)

    def test_heap_exhaustion_and_recursion(self):
        code = ("try:\n    x = [0] * 10000000\nexcept MemoryError:\n    print('memory ok')\n"
                "def f(n):\n    return f(n + 1)\n"
                "try:\n    f(0)\nexcept RuntimeError:\n    print('recursion ok')\n")
        with Board({"code.py": code}) as b:
            out = b.read_until("Press any key", timeout=20)
            self.assertIn(b"memory ok", out)
            self.assertIn(b"recursion ok", out)

    def test_fault_gives_safe_mode_and_board_recovers(self):
        with Board({"code.py": "print('looping')\nwhile True:\n    pass\n"}) as b:
            b.read_until("looping")
            self.assertTrue(b.control({"cmd": "fault", "kind": "cpu"})["ok"])
            out = b.read_until("Press any key", timeout=15)
            self.assertIn(b"You are in safe mode because:", out)
            self.assertIn(b"Hard fault", out)
            self.assertNotIn(b"looping", out)
            ev = b.events()
            resets = [e for e in ev if e["event"] == "reset"]
            self.assertEqual(resets[-1]["reason"], "software")
            self.assertIn({"reason": 4}, [{"reason": e["reason"]} for e in ev if e["event"] == "safe_mode"])
            b.write("\r")
            b.read_until(">>> ", timeout=7)
            b.write("print(2 + 2)\r")
            b.read_until("4\r\n>>> ")
            # The reset button (outside the window) gives a normal start.
            b.control({"cmd": "reset"})
            b.read_until("looping", timeout=15)

    def test_reset_during_window_is_user_safe_mode(self):
        with Board({"code.py": "print('normal')\n"}) as b:
            b.read_until("Press any key")
            b.buf = b""
            b.control({"cmd": "reset"})
            time.sleep(0.3)  # inside the 1 s window of the next start
            b.control({"cmd": "reset"})
            out = b.read_until("Press any key", timeout=15)
            self.assertIn(b"reset button during boot", out)
            self.assertNotIn(b"normal", out)

    def test_idle_at_repl_uses_no_cpu(self):
        with Board({"code.py": ""}) as b:
            b.enter_repl()
            time.sleep(0.5)
            c0 = b.cpu_seconds()
            time.sleep(3.0)
            used = b.cpu_seconds() - c0
            print("CPU at the REPL prompt over 3 s: %.3f s (%.2f%%)" % (used, used / 3 * 100))
            self.assertLess(used, 0.06)


if __name__ == "__main__":
    unittest.main()
