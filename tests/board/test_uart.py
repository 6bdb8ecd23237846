"""board.UART() and usb_cdc.data against host programs on pyserial: bytes
both ways at the configured baud rate, read timeouts, the 128-byte receive
queue's overflow rule, argument and deinit errors, and the data port that
boot.py enables on a booted board."""
import os
import sys
import time
import unittest

import serial

sys.path.insert(0, os.path.dirname(__file__))
from boardlib import Board, Program  # noqa: E402


def open_port(path, baud=115200, timeout=5):
    """Opens a port and tells the program on the other side to go on (what
    it sent before the port was open is gone: opening flushes it)."""
    port = serial.Serial(path, baud, timeout=timeout)
    port.write(b"G")
    return port


def expect(port, n):
    got = port.read(n)
    if len(got) != n:
        raise AssertionError("expected %d bytes, got %r" % (n, got))
    return got


EXCHANGE = r"""
import board, time, usb_cdc
u = board.UART()
u.baudrate = 19200
u.timeout = 10
u.read(1)
u.write(b"R")
line = u.readline()
u.write(b"echo:" + line)
# Every byte value travels, the console's interrupt character too.
block = u.read(256)
u.write(bytes(255 - b for b in block))
# Output leaves no faster than the line moves it.
t = time.monotonic()
u.write(b"x" * 480)
print("write_seconds", time.monotonic() - t)
d = usb_cdc.data
d.timeout = 10
d.read(1)
d.write(b"R")
l2 = d.readline()
d.write(b"data:" + l2)
# What arrives while nothing reads must fit the 128-byte queue.
blk = d.read(128)
d.write(bytes(reversed(blk)))
# The pseudo-terminals close with the program: wait until the host has
# everything.
d.read(1)
print("done", u.baudrate, len(block), len(blk))
"""

TIMEOUTS = r"""
import board, time
u = board.UART()
u.timeout = 10
u.read(1)
u.timeout = 0.2
print("timeout", u.timeout)
u.write(b"R")
t = time.monotonic()
got = u.read(10)
print("partial", got, round(time.monotonic() - t, 1))
t = time.monotonic()
print("none", u.read(3), u.readline(), round(time.monotonic() - t, 1))
u.timeout = None
print("forever", u.timeout)
u.timeout = 0
print("nowait", u.read(4), u.in_waiting)
u.write(b"S")
# The host now sends more than the 128-byte queue holds while nothing reads.
time.sleep(0.6)
print("waiting", u.in_waiting)
u.timeout = 0.1
first = u.read(300)
print("kept", len(first), first == bytes(range(128)))
u.write(b"T")
u.timeout = 2
print("after", u.readline())
u.write(b"U")
time.sleep(0.3)
u.reset_input_buffer()
print("reset", u.in_waiting)
"""

MISMATCH = r"""
import board
u = board.UART()
u.baudrate = 19200
u.timeout = 10
u.read(1)
u.timeout = 0.5
print("heard", u.read(5))
u.write(b"hello")
u.timeout = 10
print("then", u.readline())
u.write(b"ok\n")
u.read(1)
"""

ERRORS = r"""
import board, busio, usb_cdc
def check(f):
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__)
check(lambda: busio.UART(board.TX, board.RX))
check(lambda: busio.UART(board.TX, board.RX, baudrate=0))
check(lambda: busio.UART(None, None))
check(lambda: busio.UART(3, board.RX))
check(lambda: busio.UART(board.TX, bits=9))
u = board.UART()
print(u is board.UART0() is board.LIRROW_SERIAL())
def set_timeout(v):
    u.timeout = v
check(lambda: set_timeout(-1))
def set_baud(v):
    u.baudrate = v
check(lambda: set_baud(0))
check(lambda: set_baud(100))
u.timeout = 1.0
print("t", u.timeout)
u.write_timeout = 0.25
print("wt", u.write_timeout)
with u:
    pass
check(lambda: u.read(1))
check(lambda: u.write(b"x"))
check(lambda: u.in_waiting)
check(lambda: u.baudrate)
print(u.connected)
v = board.UART()
print(v.connected, v.baudrate, v.timeout)
print(usb_cdc.console, usb_cdc.data)
check(lambda: usb_cdc.enable(data=True))
check(lambda: usb_cdc.nothing)
"""


class HostRun(unittest.TestCase):
    def test_exchange_both_ways(self):
        with Program(EXCHANGE, ["--uart", "pty", "--data", "pty"], ports=("UART0", "data port")) as p:
            u = open_port(p.ports["UART0"], 19200)
            d = open_port(p.ports["data port"])
            try:
                self.assertEqual(expect(u, 1), b"R")
                u.write(b"hello uart\n")
                self.assertEqual(u.readline(), b"echo:hello uart\n")
                block = bytes(range(256))
                u.write(block)
                self.assertEqual(expect(u, 256), bytes(255 - b for b in block))
                self.assertEqual(expect(u, 480), b"x" * 480)
                self.assertEqual(expect(d, 1), b"R")
                d.write(b"hello data\n")
                self.assertEqual(d.readline(), b"data:hello data\n")
                d.write(block[:128])
                self.assertEqual(expect(d, 128), bytes(reversed(block[:128])))
                d.write(b"K")
                status, out = p.finish()
            finally:
                u.close()
                d.close()
            self.assertEqual(status, 0, p.stderr())
            self.assertIn(b"done 19200 256 128", out)
            # 480 frames of 10 bits at 19200 baud, less the 32 bytes the
            # transmit FIFO takes at once.
            seconds = float(out.split(b"write_seconds ")[1].split()[0])
            self.assertGreater(seconds, (480 - 32) * 10 / 19200 * 0.95)

    def test_timeouts_and_full_queue(self):
        with Program(TIMEOUTS, ["--uart", "pty"], ports=("UART0",)) as p:
            u = open_port(p.ports["UART0"])
            try:
                self.assertEqual(expect(u, 1), b"R")
                u.write(b"ab")
                self.assertEqual(expect(u, 1), b"S")
                u.write(bytes(range(200)))
                self.assertEqual(expect(u, 1), b"T")
                u.write(b"tail\n")
                self.assertEqual(expect(u, 1), b"U")
                u.write(b"junk")
                status, out = p.finish()
            finally:
                u.close()
                self.assertEqual(status, 0, p.stderr())
            lines = out.decode().splitlines()
            self.assertEqual(lines, [
                "timeout 0.2",
                "partial b'ab' 0.2",
                "none b'' b'' 0.4",
                "forever None",
                "nowait b'' 0",
                "waiting 128",
                # The queue kept the first 128 bytes; the rest was dropped
                # until the read made room.
                "kept 128 True",
                "after b'tail\\n'",
                "reset 0",
            ])

    def test_mismatched_line_speed_garbles_both_ways(self):
        with Program(MISMATCH, ["--uart", "pty"], ports=("UART0",)) as p:
            u = serial.Serial(p.ports["UART0"], 19200, timeout=5)
            try:
                u.write(b"G")
                time.sleep(0.1)
                # The host's end at half the board's speed.
                u.baudrate = 9600
                u.write(b"hello")
                got = u.read(5)
                self.assertEqual(len(got), 5)
                self.assertNotEqual(got, b"hello")
                u.baudrate = 19200
                u.write(b"again\n")
                self.assertEqual(u.readline(), b"ok\n")
                u.write(b"K")
                status, out = p.finish()
                self.assertEqual(status, 0, p.stderr())
            finally:
                u.close()
        lines = out.decode().splitlines()
        self.assertTrue(lines[0].startswith("heard b'"), lines)
        self.assertNotEqual(lines[0], "heard b'hello'")
        self.assertEqual(lines[1], "then b'again\\n'")

    def test_bad_arguments_and_deinit(self):
        with Program(ERRORS) as p:
            status, out = p.finish()
            self.assertEqual(status, 0, p.stderr())
        self.assertEqual(out.decode().splitlines(), [
            "NotImplementedError", "ValueError", "ValueError", "TypeError", "ValueError",
            "True",
            "ValueError", "ValueError", "ValueError",
            "t 1.0", "wt 0.25",
            "ValueError", "ValueError", "ValueError", "ValueError",
            "False",
            "True 115200 None",
            "None None",
            "RuntimeError", "AttributeError",
        ])


BOOT = """
import usb_cdc
usb_cdc.enable(console=True, data=True)
"""

CODE = r"""
import usb_cdc, time
print("ports", usb_cdc.console is not None, usb_cdc.data is not None)
try:
    usb_cdc.disable()
except RuntimeError:
    print("too late")
d = usb_cdc.data
d.timeout = 10
d.read(1)
d.write(b"R")
print("got", d.readline())
while True:
    time.sleep(0.05)
"""


class Booted(unittest.TestCase):
    def test_boot_py_enables_the_data_port(self):
        with Board({"boot.py": BOOT, "code.py": CODE}, extra_args=["--data", "pty", "--uart", "pty"]) as b:
            b.read_until("ports True True")
            b.read_until("too late")
            with open(b.out_path) as f:
                ports = {k: v for k, v in (line.split(" on ") for line in f.read().splitlines()
                                           if line.startswith("ostrel: ") and " on " in line)}
            status = b.control({"cmd": "status"})
            self.assertEqual(status["data"], ports["ostrel: data port"])
            self.assertEqual(status["uart"], ports["ostrel: UART0"])
            events = [e for e in b.events() if e["event"] == "serial_port"]
            self.assertEqual(sorted(e["port"] for e in events), ["cdc_acm_1", "uart0"])
            d = open_port(status["data"])
            try:
                self.assertEqual(expect(d, 1), b"R")
                d.write(b"\x03 is data here\n")
                b.read_until("got b'\\x03 is data here\\n'")
            finally:
                d.close()

    def test_console_disabled_in_boot_py(self):
        boot = "import usb_cdc\nusb_cdc.enable(console=False, data=True)\n"
        code = ("import usb_cdc, time\nprint('hidden')\nd = usb_cdc.data\nd.timeout = 10\nd.read(1)\n"
                "d.write(b'alive %r' % (usb_cdc.console,))\nwhile True:\n    time.sleep(0.05)\n")
        with Board({"boot.py": boot, "code.py": code}, extra_args=["--data", "pty"]) as b:
            path = None
            for _ in range(500):
                path = b.control({"cmd": "status"})["data"]
                if path:
                    break
                time.sleep(0.01)
            d = open_port(path)
            try:
                self.assertEqual(d.read(10), b"alive None")
            finally:
                d.close()
            # Without its USB interface the console shows nothing of the run.
            self.assertNotIn(b"hidden", b.read_for(0.3))

    def test_data_port_is_off_by_default(self):
        with Board({"code.py": "import usb_cdc\nprint('data', usb_cdc.data, usb_cdc.console is not None)\n"},
                   extra_args=["--data", "pty"]) as b:
            b.read_until("data None True")


if __name__ == "__main__":
    unittest.main()
