"""FAT volumes made by independent tools (../shared/testdata/fat: mkfs.fat and
mtools) read through the firmware's file system exactly as the manifest
records them; volumes the firmware writes pass fsck.fat -n and read back
exactly through mtools; corrupted images give OSError, never a crash."""
import gzip
import hashlib
import json
import os
import random
import shutil
import subprocess
import tempfile
import unittest

OSTREL = os.environ["OSTREL"]
TESTDATA = os.environ.get("OSTREL_TESTDATA") or os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared",
                                                              "testdata")
FAT = os.path.join(TESTDATA, "fat")

# Walks the tree; for each entry prints its kind, path, size, mtime and a
# checksum of the contents computed with built-ins only.
WALK = r'''
import os, storage
def check(f):
    # Chunks of 4095 bytes (a multiple of 3 and of 7) keep the strides aligned.
    s1 = s2 = s3 = 0
    head = b""
    tail = b""
    while True:
        data = f.read(4095)
        if not data:
            break
        if not head:
            head = data[:8]
        tail = (tail + data)[-8:]
        s1 += sum(data)
        s2 += sum(data[::3])
        s3 += sum(data[1::7])
    return "%d.%d.%d.%s.%s" % (s1, s2, s3, head.hex(), tail.hex())
def walk(d):
    for name in sorted(os.listdir(d)):
        p = (d.rstrip("/") + "/" + name)
        st = os.stat(p)
        if st[0] & 0x4000:
            print("D", p, st[8])
            walk(p)
        else:
            with open(p, "rb") as f:
                digest = check(f)
                n = f.tell()
            print("F", p, st[6], st[8], n, digest)
print("L", storage.getmount("/").label)
walk("/")
'''


def check(data):
    return "%d.%d.%d.%s.%s" % (sum(data), sum(data[::3]), sum(data[1::7]), data[:8].hex(), data[-8:].hex())


def utc_seconds(text):
    import calendar
    import time
    return calendar.timegm(time.strptime(text, "%Y-%m-%d %H:%M:%S"))


def have(tool):
    return shutil.which(tool) is not None


class FatImages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(FAT, "manifest.json")) as f:
            cls.manifest = json.load(f)

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def image(self, name):
        src = os.path.join(FAT, name)
        dst = os.path.join(self.dir, "vol.img")
        opener = gzip.open if name.endswith(".gz") else open
        with opener(src, "rb") as f, open(dst, "wb") as g:
            g.write(f.read())
        return dst

    def run_script(self, args, script):
        path = os.path.join(self.dir, "script.py")
        with open(path, "w") as f:
            f.write(script)
        return subprocess.run([OSTREL, "run"] + args + ["script.py"], cwd=self.dir, capture_output=True,
                              timeout=240)

    def test_images_read_as_the_manifest_says(self):
        for img in self.manifest["images"]:
            with self.subTest(image=img["image"]):
                vol = self.image(img["file"])
                r = self.run_script(["--ram", "4000000", "--fat", vol], WALK)
                self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr[-2000:])
                lines = r.stdout.decode("utf-8").splitlines()
                self.assertEqual(lines[0], "L " + img["volume_label"])
                got = {}
                for line in lines[1:]:
                    kind, rest = line.split(" ", 1)
                    if kind == "D":
                        path, mtime = rest.rsplit(" ", 1)
                        got[path] = ("dir", int(mtime))
                    else:
                        path, size, mtime, n, digest = rest.rsplit(" ", 4)
                        got[path] = ("file", int(mtime), int(size), int(n), digest)
                want_paths = {e["path"] for e in img["entries"]}
                self.assertEqual(set(got), want_paths)
                for e in img["entries"]:
                    g = got[e["path"]]
                    self.assertEqual(g[0], e["type"], e["path"])
                    self.assertEqual(g[1], utc_seconds(e["mtime_utc"]), e["path"])
                    if e["type"] == "file":
                        self.assertEqual(g[2], e["size"], e["path"])
                        self.assertEqual(g[3], e["size"], e["path"])
                        # The contents, extracted by mtools and checked
                        # against the manifest, give the same checksum.
                        if have("mcopy") and e["size"] > 0:
                            mvol = vol + ("@@512" if img["partition_table"].startswith("one MBR") else "")
                            data = subprocess.run(["mcopy", "-n", "-i", mvol, "::" + e["path"], "-"],
                                                  capture_output=True, check=True).stdout
                            self.assertEqual(hashlib.sha256(data).hexdigest(), e["sha256"], e["path"])
                            self.assertEqual(g[4], check(data), e["path"])

    @unittest.skipUnless(have("fsck.fat") and have("mcopy"), "dosfstools and mtools")
    def test_written_volume_passes_fsck_and_mtools(self):
        vol = self.image("fat12_floppy.img.gz")
        script = r'''
import os
os.mkdir("/new dir")
os.mkdir("/new dir/deeper")
data = bytes(i % 253 for i in range(30000))
with open("/new dir/deeper/big.bin", "wb") as f:
    for i in range(0, len(data), 4096):
        f.write(data[i:i + 4096])
with open("/Ünïcode long name.txt", "w") as f:
    f.write("text\n" * 100)
os.remove("/README.TXT")
os.rename("/empty.txt", "/renamed empty.txt")
with open("/appended.txt", "a") as f:
    f.write("one\n")
with open("/appended.txt", "a") as f:
    f.write("two\n")
os.rmdir("/new dir/deeper") if False else None
print("done")
'''
        r = self.run_script(["--fat", vol], script)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        fsck = subprocess.run(["fsck.fat", "-n", vol], capture_output=True)
        self.assertEqual(fsck.returncode, 0, fsck.stdout + fsck.stderr)
        big = subprocess.run(["mcopy", "-n", "-i", vol, "::/new dir/deeper/big.bin", "-"], capture_output=True,
                             check=True).stdout
        self.assertEqual(big, bytes(i % 253 for i in range(30000)))
        text = subprocess.run(["mcopy", "-n", "-i", vol, "::/Ünïcode long name.txt", "-"], capture_output=True,
                              check=True).stdout
        self.assertEqual(text, b"text\n" * 100)
        app = subprocess.run(["mcopy", "-n", "-i", vol, "::/appended.txt", "-"], capture_output=True,
                             check=True).stdout
        self.assertEqual(app, b"one\ntwo\n")
        listing = subprocess.run(["mdir", "-b", "-i", vol, "::/"], capture_output=True, check=True).stdout
        self.assertNotIn(b"README.TXT", listing)
        self.assertIn(b"renamed empty.txt", listing)

    def test_corrupted_images_give_oserror(self):
        base = gzip.open(os.path.join(FAT, "fat12_floppy.img.gz"), "rb").read()
        script = r'''
import os
def walk(d, depth=0):
    if depth > 40:
        return
    for name in os.listdir(d):
        p = d.rstrip("/") + "/" + name
        try:
            st = os.stat(p)
            if st[0] & 0x4000:
                walk(p, depth + 1)
            else:
                with open(p, "rb") as f:
                    while f.read(4096):
                        pass
        except OSError as e:
            print("OSError", e.errno)
try:
    walk("/")
    print("walked")
except OSError as e:
    print("OSError", e.errno)
'''
        rng = random.Random(9)
        cases = []
        # Boot sector garbage, FAT garbage (chain loops, out-of-range
        # clusters), directory garbage: a few hundred random bytes each.
        for lo, hi in [(0, 512), (512, 512 * 19), (512 * 19, 512 * 33), (0, 512 * 40)]:
            for _ in range(4):
                b = bytearray(base)
                for _ in range(200):
                    b[rng.randrange(lo, hi)] = rng.randrange(256)
                cases.append(bytes(b))
        # A FAT whose every entry points to itself: loops everywhere.
        b = bytearray(base)
        for off in range(512 + 3, 512 * 10, 3):
            b[off:off + 3] = b"\x02\x20\x00"
        cases.append(bytes(b))
        for i, data in enumerate(cases):
            vol = os.path.join(self.dir, "vol.img")
            with open(vol, "wb") as f:
                f.write(data)
            r = self.run_script(["--fat", vol], script)
            out = (r.stdout + r.stderr).decode("utf-8", "replace")
            self.assertIn(r.returncode, (0, 1, 2), out)
            self.assertNotIn("Segmentation", out)
            if r.returncode == 1:
                self.assertIn("OSError", out, (i, out[-500:]))


if __name__ == "__main__":
    unittest.main()
