"""The flash drive through `ostrel run --flash`: first-use format with the
default files, os and open on it, the write arbitration, settings, the
drive seen by fsck.fat and mtools, the USB disk over NBD (nbdinfo,
nbdcopy, qemu-img when installed), and power cuts at flash operations."""
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

OSTREL = os.environ["OSTREL"]
PARTITION = 0x181000
VOLUME_BYTES = 13296 * 512


def have(tool):
    return shutil.which(tool) is not None


class Drive(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.flash = os.path.join(self.dir, "flash.bin")
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.tmp.cleanup()

    def script(self, text, *extra, name="t.py"):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(text)
        return subprocess.run([OSTREL, "run", "--flash", self.flash] + list(extra) + [name], cwd=self.dir,
                              capture_output=True, timeout=120)

    def out(self, text, *extra):
        r = self.script(text, *extra)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return r.stdout.decode()

    def volume(self):
        """The drive's FAT volume as a host image (flash blocks 0 onwards)."""
        vol = os.path.join(self.dir, "vol.img")
        with open(self.flash, "rb") as f:
            f.seek(PARTITION)
            data = f.read(VOLUME_BYTES)
        with open(vol, "wb") as f:
            f.write(data)
        return vol

    def test_first_use_format(self):
        out = self.out("import os\nprint(sorted(os.listdir('/')))\nprint(os.listdir('/sd'), os.listdir('/.fseventsd'))\n"
                       "print(open('/code.py').read(), end='')\nprint(open('/sd/placeholder.txt').read(), end='')\n"
                       "print(os.stat('/settings.toml')[6], os.stat('/lib')[0], os.stat('/')[0])\n"
                       "import storage\nprint(storage.getmount('/').label)\n")
        self.assertEqual(out.splitlines(), [
            "['.Trash-1000', '.Trashes', '.fseventsd', '.metadata_never_index', 'code.py', 'lib', 'sd', "
            "'settings.toml']",
            "['placeholder.txt'] ['no_log']",
            'print("Hello World!")',
            "SD cards mounted at /sd will hide this file from Python.",
            "0 16384 16384",
            "OSTREL",
        ])
        if have("fsck.fat"):
            r = subprocess.run(["fsck.fat", "-n", self.volume()], capture_output=True)
            self.assertEqual(r.returncode, 0, r.stdout)
        if have("mlabel"):
            r = subprocess.run(["mlabel", "-s", "-i", self.volume(), "::"], capture_output=True)
            self.assertIn(b"OSTREL", r.stdout)
        # The partition past the drive (the scratch page) holds no volume
        # data; the drive keeps its files across runs.
        self.assertIn("code.py", self.out("import os\nprint(os.listdir())\n"))

    def test_os_and_open(self):
        out = self.out(r'''
import os
os.mkdir("lib/pkg")
os.chdir("lib")
print(os.getcwd())
os.chdir("..")
print(os.getcwd())
os.chdir("/lib/pkg/../..")
print(os.getcwd())
with open("/lib/pkg/__init__.py", "w") as f:
    f.write("V = 42\n")
import pkg
print(pkg.V)
with open("/a.txt", "w") as f:
    print(f.write("first\nsecond\n"))
with open("/b.txt", "w") as f:
    f.write("other")
os.rename("/a.txt", "/b.txt")
print(open("/b.txt").readlines())
with open("/b.txt", "r+b") as f:
    f.seek(2)
    f.write(b"XY")
    f.seek(0)
    print(f.read())
    print(f.tell())
with open("/b.txt", "a") as f:
    f.write("third\n")
print(open("b.txt").read().split())
for mode in ("rw", "rr", "rbt", "r++", "q", ""):
    try:
        open("/b.txt", mode)
    except ValueError:
        print("ValueError", mode)
print(open("/b.txt", "rb"))
for p in ("/nope.txt", "/nodir/x"):
    try:
        open(p)
    except OSError as e:
        print("OSError", e.errno)
try:
    open("/lib/pkg/__init__.py", "x")
except OSError as e:
    print("exists", e.errno)
for name, call, arg in (("remove", os.remove, "/lib"), ("rmdir", os.rmdir, "/code.py"), ("mkdir", os.mkdir, "/"),
                        ("mkdir", os.mkdir, "/lib"), ("rmdir", os.rmdir, "/lib/pkg"),
                        ("listdir", os.listdir, "/nope")):
    try:
        call(arg)
        print("no error")
    except OSError as e:
        print(name, arg, e.errno)
try:
    os.urandom(4)
except NotImplementedError:
    print("no urandom")
f = open("/left_open.txt", "w")
f.write("kept by the finaliser")
''')
        self.assertEqual(out.splitlines(), [
            "/lib", "/", "/", "42", "13", "['first\\n', 'second\\n']", "b'fiXYt\\nsecond\\n'", "13",
            "['fiXYt', 'second', 'third']",
            "ValueError rw", "ValueError rr", "ValueError rbt", "ValueError r++", "ValueError q", "ValueError ",
        ] + [out.splitlines()[15]] + [
            "OSError 2", "OSError 2", "exists 17",
            "remove /lib 21", "rmdir /code.py 20", "mkdir / 17", "mkdir /lib 17", "rmdir /lib/pkg 13",
            "listdir /nope 2", "no urandom",
        ])
        self.assertRegex(out.splitlines()[15], r"^<io\.FileIO 0x[0-9a-f]+>$")
        self.assertEqual(self.out("print(open('/left_open.txt').read())\n"), "kept by the finaliser\n")
        if have("fsck.fat"):
            r = subprocess.run(["fsck.fat", "-n", self.volume()], capture_output=True)
            self.assertEqual(r.returncode, 0, r.stdout)

    def test_write_arbitration_and_mounts(self):
        out = self.out(r'''
import os, storage
vfs = storage.getmount("/")
print(vfs.readonly)
storage.remount("/", readonly=True)
print(vfs.readonly)
for op in (lambda: open("/x.txt", "w"), lambda: os.mkdir("/d"), lambda: os.remove("/code.py")):
    try:
        op()
    except OSError as e:
        print("EROFS", e.errno)
print(open("/code.py").read() != "")
storage.remount("/", readonly=False)
open("/x.txt", "w").close()
print("x.txt" in os.listdir())
for args in (("/nope",), ("/code.py",)):
    try:
        storage.mount(vfs, *args)
    except RuntimeError:
        print("RuntimeError", args)
try:
    storage.mount("not a volume", "/sd")
except TypeError:
    print("TypeError")
for f in (storage.disable_usb_drive, storage.enable_usb_drive):
    try:
        f()
    except RuntimeError:
        print("RuntimeError usb")
try:
    storage.umount("/nope")
except OSError as e:
    print("umount", e.errno)
try:
    storage.getmount("/lib")
except OSError as e:
    print("getmount", e.errno)
''')
        self.assertEqual(out.splitlines(), [
            "False", "True", "EROFS 30", "EROFS 30", "EROFS 30", "True", "True",
            "RuntimeError ('/nope',)", "RuntimeError ('/code.py',)", "TypeError", "RuntimeError usb",
            "RuntimeError usb", "umount 22", "getmount 22",
        ])

    def test_python_block_device_volume(self):
        out = self.out(r'''
import os, storage
class RAMDisk:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)
    def readblocks(self, n, buf):
        buf[:] = self.data[n * 512:n * 512 + len(buf)]
    def writeblocks(self, n, buf):
        self.data[n * 512:n * 512 + len(buf)] = buf
    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return 512
dev = RAMDisk(256)
storage.VfsFat.mkfs(dev)
vfs = storage.VfsFat(dev)
storage.mount(vfs, "/sd")
with open("/sd/hello.txt", "w") as f:
    f.write("on the ram disk")
print(os.listdir("/sd"), open("/sd/hello.txt").read())
print(os.statvfs("/sd")[0], os.stat("/sd")[0])
vfs.label = "RAMDISK"
print(vfs.label)
try:
    os.rename("/sd/hello.txt", "/moved.txt")
except OSError as e:
    print("cross-mount", e.errno)
os.chdir("/sd")
print(os.getcwd(), os.listdir())
storage.umount("/sd")
print(os.listdir("/sd"))
class Broken(RAMDisk):
    def readblocks(self, n, buf):
        raise OSError(5)
try:
    storage.VfsFat(Broken(64))
except OSError as e:
    print("broken", e.errno)
''')
        self.assertEqual(out.splitlines(), [
            "['hello.txt'] on the ram disk", "512 16384", "RAMDISK", "cross-mount 1", "/sd ['hello.txt']",
            "['placeholder.txt']", "broken 5",
        ])

    def test_settings(self):
        settings = ('A = "quoted \\t tab \\u00e9"\nB = 0x10\nC = 010\nD = true\nE = 1.5 # note\n'
                    'F = "x" y\n[table]\nG = 1\n')
        self.out("with open('/settings.toml', 'w') as f:\n    f.write(%r)\n" % settings)
        out = self.out(r'''
import os
for k in "ABCDEFGH":
    print(k, repr(os.getenv(k)), repr(os.getenv(k, "dflt")))
''')
        self.assertEqual(out.splitlines(), [
            "A 'quoted \\t tab \u00e9' 'quoted \\t tab \u00e9'", "B '0x10' '0x10'", "C '010' '010'",
            "D 'true' 'true'", "E '1.5' '1.5'", "F None 'dflt'", "G None 'dflt'", "H None 'dflt'",
        ])
        out = self.out(r'''
import supervisor
for k in "ABCDE":
    print(k, repr(supervisor.get_setting(k)))
print(supervisor.get_setting("G", 7), supervisor.get_setting("H"))
try:
    supervisor.get_setting("F")
except ValueError:
    print("ValueError F")
''')
        self.assertEqual(out.splitlines(), [
            "A 'quoted \\t tab \u00e9'", "B 16", "C 8", "D True", "E 1.5", "7 None", "ValueError F",
        ])

    def test_full_drive(self):
        out = self.out(r'''
import os
chunk = bytes(4096)
n = 0
try:
    with open("/fill.bin", "wb") as f:
        while True:
            f.write(chunk)
            n += 1
except OSError as e:
    print("full", e.errno)
print(os.stat("/fill.bin")[6] == n * 4096 or os.stat("/fill.bin")[6] > (n - 1) * 4096)
print(open("/code.py").read(), end="")
os.remove("/fill.bin")
with open("/after.txt", "w") as f:
    f.write("room again")
print(open("/after.txt").read())
''')
        self.assertEqual(out.splitlines(), ["full 28", "True", 'print("Hello World!")', "room again"])
        if have("fsck.fat"):
            r = subprocess.run(["fsck.fat", "-n", self.volume()], capture_output=True)
            self.assertEqual(r.returncode, 0, r.stdout)

    @unittest.skipUnless(have("nbdinfo") and have("nbdcopy") and have("mcopy"), "libnbd-bin and mtools")
    def test_usb_disk_over_nbd(self):
        self.out("pass\n")  # format the drive
        sock = os.path.join(self.dir, "disk.sock")
        with open(os.path.join(self.dir, "wait.py"), "w") as f:
            # The host's second write (quit.txt) starts after its first ended.
            f.write("import os\nwhile 'quit.txt' not in os.listdir('/'):\n    pass\nprint(open('/host.txt').read())\n")
        p = subprocess.Popen([OSTREL, "run", "--flash", self.flash, "--disk", sock, "wait.py"], cwd=self.dir,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(p)
        uri = "nbd+unix:///?socket=" + sock
        for _ in range(200):
            if os.path.exists(sock):
                break
            time.sleep(0.02)
        if have("qemu-io"):
            # A read that extends beyond the last block fails with an I/O error.
            past = subprocess.run(["qemu-io", "-r", "-c", "read 6808000 512", uri], capture_output=True, timeout=30)
            self.assertIn(b"Input/output error", past.stdout + past.stderr)
            table = subprocess.run(["qemu-io", "-r", "-c", "read -v 0x1be 16", uri], capture_output=True, timeout=30)
            self.assertIn(b"00 ff ff ff 06 ff ff ff 01 00 00 00 f0 33 00 00", table.stdout)
        info = subprocess.run(["nbdinfo", "--json", uri], capture_output=True, timeout=30)
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertIn(b'"export-size": 6808064', info.stdout)
        img = os.path.join(self.dir, "disk.img")
        subprocess.run(["nbdcopy", uri, img], check=True, timeout=60)
        with open(img, "rb") as f:
            mbr = f.read(512)
        self.assertEqual(mbr[446:462], bytes([0, 0xFF, 0xFF, 0xFF, 6, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0xF0, 0x33, 0, 0]))
        self.assertEqual(mbr[510:], b"\x55\xaa")
        listing = subprocess.run(["mdir", "-b", "-i", img + "@@512", "::/"], capture_output=True, check=True).stdout
        self.assertIn(b"code.py", listing)
        with open(os.path.join(self.dir, "host.txt"), "w") as f:
            f.write("written by the host")
        subprocess.run(["mcopy", "-i", img + "@@512", os.path.join(self.dir, "host.txt"), "::host.txt"], check=True)
        subprocess.run(["nbdcopy", img, uri], check=True, timeout=60)
        subprocess.run(["mcopy", "-i", img + "@@512", os.path.join(self.dir, "host.txt"), "::quit.txt"], check=True)
        subprocess.run(["nbdcopy", img, uri], timeout=60)
        out, err = p.communicate(timeout=60)
        self.assertEqual(out.decode().strip(), "written by the host", err)
        if have("fsck.fat"):
            r = subprocess.run(["fsck.fat", "-n", self.volume()], capture_output=True)
            self.assertEqual(r.returncode, 0, r.stdout)

    @unittest.skipUnless(have("fsck.fat"), "dosfstools")
    def test_power_cut_every_nth_operation(self):
        """A workload of Python writes cut at flash operations: after each
        cut the drive mounts, fsck.fat -n finds it consistent and every file
        closed before the cut reads back intact."""
        workload = r'''
import os
for i in range(6):
    with open("/f%d.txt" % i, "w") as f:
        f.write(("file %d " % i) * (200 * (i + 1)))
    os.sync()
    print("closed", i)
os.remove("/f1.txt")
os.sync()
print("removed")
'''
        self.out("pass\n")
        with open(self.flash, "rb") as f:
            base = f.read()
        r = self.script(workload, "--flash-stats")
        total = int(r.stderr.decode().split("flash: ")[1].split(" erases")[0]) + \
            int(r.stderr.decode().split("erases, ")[1].split(" programs")[0])
        stride = max(1, total // 60)
        for cut in range(1, total + 1, stride):
            with open(self.flash, "wb") as f:
                f.write(base)
            r = self.script(workload, "--power-cut-after", str(cut))
            self.assertIn(r.returncode, (0, 3), r.stderr)
            closed = [int(l.split()[1]) for l in r.stdout.decode().splitlines() if l.startswith("closed")]
            removed = "removed" in r.stdout.decode()
            check = self.script("import os\nfor n in sorted(os.listdir('/')):\n    if n[0] == 'f':\n"
                                "        print(n, len(open('/' + n).read()))\n", name="check.py")
            self.assertEqual(check.returncode, 0, (cut, check.stdout, check.stderr))
            sizes = dict(l.split() for l in check.stdout.decode().splitlines())
            for i in closed:
                # Once the last file is closed the removal of f1 may be in
                # flight at the cut: f1 is then either whole or gone.
                if i == 1 and (removed or (5 in closed and "f1.txt" not in sizes)):
                    continue
                self.assertEqual(sizes.get("f%d.txt" % i), str(len(("file %d " % i) * (200 * (i + 1)))),
                                 (cut, i, sizes))
            # A cut between a file's cluster allocation and its directory
            # entry leaves allocated clusters that no entry names (no data
            # of any closed file is involved): the one finding allowed.
            fsck = subprocess.run(["fsck.fat", "-n", self.volume()], capture_output=True)
            findings = [l for l in fsck.stdout.decode().splitlines()
                        if l and not l.startswith(("fsck.fat", "Reclaimed ", "Leaving filesystem", self.dir))]
            self.assertEqual(findings, [], (cut, fsck.stdout))


if __name__ == "__main__":
    unittest.main()
