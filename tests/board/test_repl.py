"""The friendly REPL with the line editor, the raw REPL with raw-paste
mode, tools/board-run, and bad input on the console."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from boardlib import Board  # noqa: E402

BOARD_RUN = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "board-run")


class FriendlyRepl(unittest.TestCase):
    def test_editing_history_indent_completion(self):
        with Board({"code.py": ""}) as b:
            b.enter_repl()
            b.write("x = 6 * 7\r")
            b.read_until(">>> ")
            b.write("x\r")
            b.read_until("42\r\n>>> ")
            # Up arrow twice brings back "x = 6 * 7"; edit it with Home and
            # delete-forward into "y = 6 * 7".
            b.write("\x1b[A\x1b[A\x1b[H\x1b[3~y\r")
            b.read_until(">>> ")
            b.write("y\r")
            b.read_until("42\r\n>>> ")
            # Auto-indent: the body line starts indented; backspace removes
            # the four spaces at once.
            b.write("for i in range(2):\r")
            out = b.read_until("...     ")
            b.write("print('i', i)\r")
            b.read_until("...     ")
            b.write("\x7f\r")
            out = b.read_until(">>> ")
            self.assertIn(b"i 0\r\ni 1\r\n", out)
            # Tab completion: one candidate completes, several are listed.
            b.write("str.isdi\t")
            b.read_until("str.isdigit")
            b.write("('7')\r")
            b.read_until("True\r\n>>> ")
            b.write("str.is\t")
            out = b.read_until(">>> str.is")
            self.assertIn(b"isdigit", out)
            self.assertIn(b"isspace", out)
            b.write("\x03")
            b.read_until(">>> ")
            b.write("im\t")
            b.read_until("import ")
            b.write("\x03")
            b.read_until(">>> ")

    def test_ctrl_c_ctrl_d_paste_and_bad_input(self):
        with Board({"code.py": "print('code ran')\n"}) as b:
            b.enter_repl()
            b.write("while True:\r")
            b.read_until("...     ")
            b.write("pass\r\x7f\r")
            time.sleep(0.3)
            b.write("\x03")
            out = b.read_until(">>> ")
            self.assertIn(b"KeyboardInterrupt", out)
            # Garbage, broken escapes, an over-long line: errors, not harm.
            # (in pieces: the 128-byte receive queue drops what overflows)
            garbage = bytes(range(128, 256)) + b"\r"
            for i in range(0, len(garbage), 32):
                b.write(garbage[i:i + 32])
                time.sleep(0.05)
            b.read_until(">>> ")
            # Of ESC [ 9 9 ~ only the first digit is the sequence: "9~" stays,
            # after the "[" of the broken ESC [ 1 ESC; the open bracket asks
            # for another line, which Ctrl-C abandons.
            b.write(b"\x1b[1\x1b\x1bO\x1b[99~\x00\x07\r")
            b.read_until("... ")
            b.write("\x03")
            b.read_until(">>> ")
            for i in range(0, 3000, 100):
                b.write("1" * 100)
                time.sleep(0.01)
            b.write("\r")
            b.read_until(">>> ", timeout=20)
            b.write("print('still here')\r")
            b.read_until("still here\r\n>>> ")
            # Paste mode keeps the text as typed.
            b.write("\x05")
            b.read_until("=== ")
            b.write("def f():\r    return 5\rprint(f())\r\x04")
            b.read_until("5\r\n>>> ")
            # input() reads through the line editor.
            b.write("s = input('? ')\r")
            b.read_until("? ")
            b.write("abc\x7fd\r")
            b.read_until(">>> ")
            b.write("s\r")
            b.read_until("'abd'\r\n>>> ")
            b.write("\x04")
            out = b.read_until("code ran")
            self.assertIn(b"soft reboot", out)


class RawRepl(unittest.TestCase):
    def test_protocol(self):
        with Board({"code.py": ""}) as b:
            b.enter_repl()
            b.write("\x01")
            b.read_until("raw REPL; CTRL-B to exit\r\n>")
            b.write("print(1)\x04")
            self.assertEqual(b.read_until(">", timeout=5), b"OK1\r\n\x04\x04>")
            b.write("1/0\x04")
            out = b.read_until("\x04>", timeout=5)
            self.assertIn(b"ZeroDivisionError", out)
            b.write(b"\x05B\x01")
            self.assertEqual(b.read_until(">"), b"R\x00>")
            # Raw paste of 300 bytes: grants after the 128th and 256th.
            src = ("x = 1\n" * 49 + "print(x+1)\n").encode()
            src = src[:289] + b"#" * (300 - len(src[:289]) - 11) + b"\nprint(x+1)"
            src = src[:300]
            self.assertEqual(len(src), 300)
            b.write(b"\x05A\x01")
            self.assertEqual(b.read_until(b"\x01\x80\x00\x01"), b"R\x01\x80\x00\x01")
            b.write(src[:128])
            b.read_until(b"\x01")
            b.write(src[128:256])
            b.read_until(b"\x01")
            b.write(src[256:] + b"\x04")
            out = b.read_until(b"\x04>", timeout=5)
            self.assertEqual(out, b"\x04" + b"2\r\n\x04\x04>")
            # A client that vanishes mid-transfer: Ctrl-C ends the paste.
            b.write(b"\x05A\x01")
            b.read_until(b"\x80\x00\x01")
            b.write(b"print('never'")
            time.sleep(0.2)
            b.write(b"\x03")
            out = b.read_until(b">", timeout=5)
            self.assertIn(b"KeyboardInterrupt", out)
            self.assertNotIn(b"never", out)
            # A client ignoring the flow control: the excess is lost, the
            # board answers and stays usable.
            b.write(b"\x05A\x01")
            b.read_until(b"\x80\x00\x01")
            b.write(b"x = 0\n" + b"x += 1\n" * 200)
            # The end marker goes separately: sent with the flood it may be
            # among the bytes the full receive queue drops.
            time.sleep(0.5)
            b.write(b"\x04")
            b.read_until(b"\x04>", timeout=10)
            b.write("print('alive')\x04")
            b.read_until(b"alive\r\n\x04\x04>")
            # Ctrl-B leaves, Ctrl-D soft-reboots.
            b.write("\x02")
            b.read_until(">>> ")

    def test_board_run_tool(self):
        prog = "import sys\nprint('out line')\nfor i in range(2000):\n    pass\nprint('x' * 20)\n"
        with Board({"code.py": ""}) as b:
            b.enter_repl()
            b.ser.close()
            ok = os.path.join(b.dir, "ok.py")
            with open(ok, "w") as f:
                f.write(prog + "#" * 20000 + "\n")
            t0 = time.monotonic()
            r = subprocess.run([sys.executable, BOARD_RUN, "--port", b.port, ok], capture_output=True, timeout=60)
            dt = time.monotonic() - t0
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, b"out line\r\n" + b"x" * 20 + b"\r\n")
            self.assertEqual(r.stderr, b"")
            print("raw-paste throughput over the pty: %.0f bytes/s" % (os.path.getsize(ok) / dt))
            bad = os.path.join(b.dir, "bad.py")
            with open(bad, "w") as f:
                f.write("print('before')\nraise OSError(5)\n")
            r = subprocess.run([sys.executable, BOARD_RUN, "--port", b.port, bad], capture_output=True, timeout=60)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stdout, b"before\r\n")
            self.assertIn(b"OSError: [Errno 5]", r.stderr)


if __name__ == "__main__":
    unittest.main()
