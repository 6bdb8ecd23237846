"""The running board's drive as the host sees it over the USB disk (an NBD
export): the partition table and default files through nbdinfo, nbdcopy and
mtools, and a code.py copied onto the drive that reloads the board and
runs."""
import os
import shutil
import subprocess
import time
import unittest

from boardlib import FLASH_DRIVE, Board


def have(tool):
    return shutil.which(tool) is not None


@unittest.skipUnless(FLASH_DRIVE and have("nbdcopy") and have("nbdinfo") and have("mcopy"),
                     "flash drive build, libnbd-bin and mtools")
class UsbDisk(unittest.TestCase):
    def uri(self, b):
        return "nbd+unix:///?socket=" + os.path.join(b.dir, "ostrel-disk.sock")

    def test_copy_code_py_reloads_and_runs(self):
        with Board({"code.py": "print('first run')\n"}) as b:
            b.read_until("first run")
            b.read_until("Press any key")
            info = subprocess.run(["nbdinfo", self.uri(b)], capture_output=True, timeout=30)
            self.assertEqual(info.returncode, 0, info.stderr)
            self.assertIn(b"export-size: 6808064", info.stdout)
            img = os.path.join(b.dir, "host.img")
            subprocess.run(["nbdcopy", self.uri(b), img], check=True, timeout=60)
            listing = subprocess.run(["mdir", "-b", "-i", img + "@@512", "::/"], capture_output=True,
                                     check=True).stdout.decode()
            for name in ("code.py", "settings.toml", "lib", "sd", ".fseventsd", "boot_out.txt"):
                self.assertIn("::/" + name, listing)
            new = os.path.join(b.dir, "new_code.py")
            with open(new, "w") as f:
                f.write("print('written by the host', 6 * 7)\n")
            subprocess.run(["mcopy", "-o", "-i", img + "@@512", new, "::/code.py"], check=True)
            t0 = time.monotonic()
            subprocess.run(["nbdcopy", img, self.uri(b)], check=True, timeout=60)
            out = b.read_until("written by the host 42", timeout=20)
            # The reload waits for the writes to settle, and no longer: not
            # until the end of the LED cycle after the stopped run.
            self.assertGreater(time.monotonic() - t0, 0.7)
            self.assertLess(time.monotonic() - t0, 3.0)
            self.assertIn(b"code.py output:", out)

    def test_ostrel_drive_commands(self):
        ostrel = os.environ.get("OSTREL", "ostrel")
        with Board({"code.py": "print('first run')\n"}) as b:
            b.read_until("Press any key")
            sock = os.path.join(b.dir, "ostrel-disk.sock")

            def drive(*args):
                return subprocess.run([ostrel, "drive", "--disk", sock] + list(args), capture_output=True,
                                      timeout=60, cwd=b.dir)

            ls = drive("ls", "/")
            self.assertEqual(ls.returncode, 0, ls.stderr)
            self.assertIn(b"code.py", ls.stdout)
            self.assertIn(b"lib/", ls.stdout)
            self.assertEqual(drive("mkdir", "/lib/pkg").returncode, 0)
            with open(os.path.join(b.dir, "helper.py"), "w") as f:
                f.write("WORD = 'imported from lib'\n")
            self.assertEqual(drive("cp", "helper.py", ":/lib/pkg/").returncode, 0)
            self.assertEqual(drive("cat", "/lib/pkg/helper.py").stdout, b"WORD = 'imported from lib'\n")
            with open(os.path.join(b.dir, "code.py"), "w") as f:
                f.write("import sys\nsys.path.append('/lib/pkg')\nimport helper\nprint(helper.WORD)\n")
            self.assertEqual(drive("cp", "code.py", ":/code.py").returncode, 0)
            b.read_until("imported from lib", timeout=20)
            got = drive("cp", ":/boot_out.txt", "copied.txt")
            self.assertEqual(got.returncode, 0, got.stderr)
            self.assertTrue(os.path.getsize(os.path.join(b.dir, "copied.txt")) > 0)
            self.assertEqual(drive("rm", "/lib/pkg/helper.py").returncode, 0)
            missing = drive("cat", "/lib/pkg/helper.py")
            self.assertEqual(missing.returncode, 1)
            self.assertIn(b"no such file", missing.stderr)
            self.assertEqual(drive("frobnicate").returncode, 2)

    def test_host_write_stops_running_code(self):
        with Board({"code.py": "print('looping')\nwhile True:\n    pass\n"}) as b:
            b.read_until("looping")
            img = os.path.join(b.dir, "host.img")
            subprocess.run(["nbdcopy", self.uri(b), img], check=True, timeout=60)
            new = os.path.join(b.dir, "new_code.py")
            with open(new, "w") as f:
                f.write("print('replaced')\n")
            subprocess.run(["mcopy", "-o", "-i", img + "@@512", new, "::/code.py"], check=True)
            subprocess.run(["nbdcopy", img, self.uri(b)], check=True, timeout=60)
            b.read_until("replaced", timeout=20)


if __name__ == "__main__":
    unittest.main()
