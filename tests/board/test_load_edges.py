"""The board at the edges of its load: console input at the full rate the
pseudo-terminal takes while code runs, a large program over raw-paste mode,
a program that fills the heap, and the drive written by the host and by the
program at the same time. Each ends in a clear Python exception or the
documented refusal; the board stays usable and no data is lost."""
import os
import shutil
import subprocess
import sys
import time
import unittest

from boardlib import FLASH_DRIVE, FLASH_VOLUME_OFFSET, OSTREL, Board

HERE = os.path.dirname(os.path.abspath(__file__))
BOARD_RUN = os.path.join(HERE, "..", "..", "tools", "board-run")


def have(tool):
    return shutil.which(tool) is not None


class LoadEdges(unittest.TestCase):
    def repl_alive(self, b):
        """Into the friendly REPL once what is left of earlier input has
        been read (echoed); then a statement runs."""
        b.write(b"\x03\x03\x02\r")
        deadline = time.monotonic() + 30
        while b.read_for(0.5) and time.monotonic() < deadline:
            pass
        b.write(b"\x03\r")
        b.read_until(">>> ", timeout=10)
        b.write(b"print(6 * 7)\r")
        b.read_until("42\r\n", timeout=10)

    def test_console_flood_while_code_runs(self):
        code = ("import time\nt = time.monotonic()\nn = 0\nwhile time.monotonic() - t < 2:\n    n += 1\n"
                "print('survived', n > 0)\n")
        with Board({"code.py": code}) as b:
            b.read_until("code.py output:")
            # Printable bytes as fast as the pseudo-terminal takes them: the
            # receive queue fills and the rest waits or is dropped; none is
            # the interrupt character.
            chunk = bytes(32 + (i % 95) for i in range(4096))
            end = time.monotonic() + 2.5
            sent = 0
            while time.monotonic() < end:
                b.ser.write(chunk)
                sent += len(chunk)
            b.read_until("survived True", timeout=10)
            self.assertGreater(sent, 100000)
            self.repl_alive(b)

    def test_large_raw_paste_and_heap_filling(self):
        with Board({"code.py": "print('idle')\n"}) as b:
            b.read_until("Press any key")
            big = os.path.join(b.dir, "big.py")
            with open(big, "w") as f:
                f.write("x = 0\n" + "x += 1\n" * 20000 + "print('sum', x)\n")
            b.ser.close()
            r = subprocess.run([sys.executable, BOARD_RUN, "--port", b.port, big], capture_output=True,
                               timeout=120)
            # Compiling 20000 statements at once either fits or is a
            # MemoryError: a clear exception, and the board goes on.
            out = r.stdout.decode() + r.stderr.decode()
            self.assertTrue("sum 20000" in out or "MemoryError" in out, out[-500:])
            fill = os.path.join(b.dir, "fill.py")
            with open(fill, "w") as f:
                f.write("keep = []\ntry:\n    while True:\n        keep.append(bytearray(1024))\n"
                        "except MemoryError:\n    n = len(keep)\n    keep = None\n    print('filled', n > 100)\n"
                        "import gc\ngc.collect()\nprint('after', len([bytearray(1024) for i in range(50)]))\n")
            r = subprocess.run([sys.executable, BOARD_RUN, "--port", b.port, fill], capture_output=True,
                               timeout=120)
            self.assertIn(b"filled True", r.stdout, r.stderr)
            self.assertIn(b"after 50", r.stdout, r.stderr)
            b.ser.open()
            self.repl_alive(b)

    def test_output_printed_before_a_reset_reaches_the_host(self):
        code = ("import microcontroller\nif microcontroller.nvm[0] != 7:\n    microcontroller.nvm[0] = 7\n"
                "    for i in range(300):\n        print('line', i)\n    microcontroller.reset()\n"
                "print('second run')\n")
        with Board({"code.py": code}) as b:
            out = b.read_until("second run", timeout=20)
            self.assertIn(b"line 299\r\n", out)

    @unittest.skipUnless(FLASH_DRIVE and have("fsck.fat") and have("mcopy"), "flash drive build, dosfstools, mtools")
    def test_host_and_program_write_the_drive_at_once(self):
        code = ("import os\nrefused = 0\nfor i in range(300):\n    try:\n"
                "        with open('/p%d.txt' % (i % 5), 'w') as f:\n            f.write('program')\n"
                "    except OSError as e:\n        refused += e.args[0] == 30\n"
                "print('refused', refused)\nimport time\nwhile True:\n    time.sleep(0.1)\n")
        with Board({"code.py": code}) as b:
            b.read_until("refused 300", timeout=20)
            sock = os.path.join(b.dir, "ostrel-disk.sock")
            # The program keeps trying while the host writes (each host
            # write restarts it): the host's files all land.
            for i in range(4):
                name = os.path.join(b.dir, "h%d.txt" % i)
                with open(name, "w") as f:
                    f.write("host %d " % i * 300)
                r = subprocess.run([OSTREL, "drive", "--disk", sock, "cp", name, ":/h%d.txt" % i], cwd=b.dir,
                                   capture_output=True, timeout=30)
                self.assertEqual(r.returncode, 0, r.stderr)
            b.read_until("refused 300", timeout=20)
            for i in range(4):
                self.assertEqual(b.read_drive("h%d.txt" % i).decode(), "host %d " % i * 300)
            vol = os.path.join(b.dir, "vol.img")
            with open(b.flash, "rb") as f:
                f.seek(FLASH_VOLUME_OFFSET)
                data = f.read(13296 * 512)
            with open(vol, "wb") as f:
                f.write(data)
            fsck = subprocess.run(["fsck.fat", "-n", vol], capture_output=True)
            self.assertEqual(fsck.returncode, 0, fsck.stdout)

    @unittest.skipUnless(FLASH_DRIVE and have("nbdcopy"), "flash drive build and libnbd-bin")
    def test_program_owns_the_drive_host_writes_refused(self):
        boot = "import storage\nstorage.remount('/', readonly=False)\n"
        code = ("import os\nfor i in range(200):\n    with open('/p.txt', 'w') as f:\n        f.write('n%d' % i)\n"
                "print('wrote', open('/p.txt').read())\nimport time\nwhile True:\n    time.sleep(0.1)\n")
        with Board({"boot.py": boot, "code.py": code}) as b:
            b.read_until("wrote n199", timeout=20)
            sock = os.path.join(b.dir, "ostrel-disk.sock")
            name = os.path.join(b.dir, "h.txt")
            with open(name, "w") as f:
                f.write("host")
            r = subprocess.run([OSTREL, "drive", "--disk", sock, "cp", name, ":/h.txt"], cwd=b.dir,
                               capture_output=True, timeout=30)
            self.assertNotEqual(r.returncode, 0)
            self.assertEqual(b.read_drive("p.txt"), b"n199")
            b.write(b"\x03")
            b.read_until("KeyboardInterrupt", timeout=10)


if __name__ == "__main__":
    unittest.main()
