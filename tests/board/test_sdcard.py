"""sdcardio.SDCard with storage.VfsFat on the simulated SD card, both card
kinds: images made by mkfs.fat and mcopy read back exactly at /sd; images
formatted and written through the driver pass fsck.fat -n and read back
through mtools; bad arguments, deinitialised cards, and cards that are
pulled mid-write, reject writes or answer garbage give clear OSErrors and
lose nothing written before. The booted-board test also reports SD
throughput in simulated bus time."""
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from boardlib import Board, Program  # noqa: E402

KINDS = [("hc", 8 << 20, 16384), ("sdsc", 4 << 20, 8192)]

MOUNT = """
import board, sdcardio, storage, os
try:
    os.mkdir("/sd")
except OSError:
    pass
sd = sdcardio.SDCard(board.SPI(), board.D10)
"""

READ_BACK = MOUNT + r"""
import hashlib
print("count", sd.count())
storage.mount(storage.VfsFat(sd), "/sd")
print("ls", sorted(os.listdir("/sd")), sorted(os.listdir("/sd/sub")))
for name in ("/sd/data.bin", "/sd/sub/note.txt"):
    with open(name, "rb") as f:
        print("sha", name, hashlib.new("sha256", f.read()).digest().hex())
storage.umount("/sd")
sd.deinit()
"""

WRITE = MOUNT + r"""
storage.VfsFat.mkfs(sd)
storage.mount(storage.VfsFat(sd), "/sd")
os.mkdir("/sd/logs")
with open("/sd/logs/a.txt", "w") as f:
    for i in range(300):
        f.write("line %d\n" % i)
with open("/sd/pattern.bin", "wb") as f:
    for i in range(40):
        f.write(bytes((i + j) & 0xFF for j in range(1000)))
os.rename("/sd/logs/a.txt", "/sd/logs/b.txt")
storage.umount("/sd")
sd.deinit()
print("written")
"""


def pattern():
    return b"".join(bytes((i + j) & 0xFF for j in range(1000)) for i in range(40))


class Images(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ostrel-sd-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def image(self, kind, size):
        path = os.path.join(self.dir, "card-%s.img" % kind)
        with open(path, "wb") as f:
            f.truncate(size)
        return path

    def run_prog(self, source, image, kind):
        card_arg = image + (",sdsc" if kind == "sdsc" else "")
        flash = os.path.join(self.dir, "flash.bin")
        with Program(source, ["--flash", flash, "--sd", card_arg]) as p:
            status, out = p.finish(30)
            err = p.stderr()
        self.assertEqual(status, 0, (out, err))
        return out.decode()

    def test_mkfs_image_reads_exactly(self):
        rng = random.Random(7)
        data = bytes(rng.getrandbits(8) for _ in range(23456))
        note = b"a note in a folder\n" * 30
        for kind, size, sectors in KINDS:
            with self.subTest(kind=kind):
                img = self.image(kind, size)
                subprocess.run(["mkfs.fat", "-n", "CARD", img], check=True, capture_output=True)
                src = os.path.join(self.dir, "data.bin")
                with open(src, "wb") as f:
                    f.write(data)
                nsrc = os.path.join(self.dir, "note.txt")
                with open(nsrc, "wb") as f:
                    f.write(note)
                subprocess.run(["mcopy", "-i", img, src, "::/data.bin"], check=True)
                subprocess.run(["mmd", "-i", img, "::/sub"], check=True)
                subprocess.run(["mcopy", "-i", img, nsrc, "::/sub/note.txt"], check=True)
                out = self.run_prog(READ_BACK, img, kind)
                self.assertIn("count %d\n" % sectors, out)
                self.assertIn("ls ['data.bin', 'sub'] ['note.txt']", out)
                self.assertIn("sha /sd/data.bin %s" % hashlib.sha256(data).hexdigest(), out)
                self.assertIn("sha /sd/sub/note.txt %s" % hashlib.sha256(note).hexdigest(), out)

    def test_written_image_passes_fsck_and_reads_in_mtools(self):
        for kind, size, _ in KINDS:
            with self.subTest(kind=kind):
                img = self.image(kind, size)
                self.assertIn("written", self.run_prog(WRITE, img, kind))
                fsck = subprocess.run(["fsck.fat", "-n", img], capture_output=True, text=True)
                self.assertEqual(fsck.returncode, 0, fsck.stdout + fsck.stderr)
                got = subprocess.run(["mcopy", "-n", "-i", img, "::/pattern.bin", "-"], check=True,
                                     capture_output=True).stdout
                self.assertEqual(got, pattern())
                log = subprocess.run(["mcopy", "-n", "-i", img, "::/logs/b.txt", "-"], check=True,
                                     capture_output=True).stdout
                self.assertEqual(log, "".join("line %d\n" % i for i in range(300)).encode())

    def test_bad_arguments_and_deinit(self):
        source = r"""
import board, sdcardio, digitalio
def check(f):
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__, getattr(e, "errno", ""))
spi = board.SPI()
check(lambda: sdcardio.SDCard(1, board.D10))
check(lambda: sdcardio.SDCard(spi, 10))
check(lambda: sdcardio.SDCard(spi, board.D10, baudrate=0))
# No card behind D9: reported missing, and the pin is free again.
check(lambda: sdcardio.SDCard(spi, board.D9))
pin = digitalio.DigitalInOut(board.D9)
pin.deinit()
sd = sdcardio.SDCard(spi=spi, cs=board.D10, baudrate=4000000)
check(lambda: sd.readblocks(0, bytearray(1000)))
check(lambda: sd.writeblocks(0, bytes(513)))
check(lambda: sd.readblocks(sd.count(), bytearray(512)))
b = bytearray(1024)
sd.readblocks(0, b)
sd.writeblocks(10, bytes(range(256)) * 2)
sd.writeblocks(11, b"\xa5" * 512)
sd.readblocks(10, b)
print(b[:4] == bytes(range(4)), b[512:516] == b"\xa5" * 4)
sd.deinit()
sd.deinit()
check(lambda: sd.count())
check(lambda: sd.readblocks(0, bytearray(512)))
check(lambda: sd.sync())
"""
        img = self.image("hc", 1 << 20)
        out = self.run_prog(source, img, "hc")
        self.assertEqual(out.splitlines(), [
            "TypeError ", "TypeError ", "ValueError ", "OSError no SD card",
            "ValueError ", "ValueError ", "OSError 5",
            "True True",
            "ValueError ", "ValueError ", "ValueError ",
        ])
        with open(img, "rb") as f:
            f.seek(10 * 512)
            self.assertEqual(f.read(1024), bytes(range(256)) * 2 + b"\xa5" * 512)


# The card model spoken to byte by byte in the SPI mode of the SD
# Association's Physical Layer document (independent of the driver).
RAW = r"""
import board, digitalio
spi = board.SPI()
cs = digitalio.DigitalInOut(board.D10)
cs.switch_to_output(value=True)
while not spi.try_lock():
    pass
spi.configure(baudrate=400000)

def crc7(data):
    crc = 0
    for b in data:
        for i in range(7, -1, -1):
            top = (crc >> 6) & 1
            crc = (crc << 1) & 0x7F
            if ((b >> i) & 1) ^ top:
                crc ^= 0x09
    return crc

def xfer(out):
    buf = bytearray(len(out))
    spi.write_readinto(bytes(out), buf)
    return buf

def command(index, arg, crc=None, extra=0):
    frame = bytearray([0x40 | index, arg >> 24 & 0xFF, arg >> 16 & 0xFF, arg >> 8 & 0xFF, arg & 0xFF])
    frame.append(crc if crc is not None else (crc7(frame) << 1 | 1))
    xfer(frame)
    got = xfer([0xFF] * (8 + extra))
    for i, b in enumerate(got):
        if not b & 0x80:
            return b, bytes(got[i + 1:i + 1 + extra])
    return None, b""

xfer([0xFF] * 10)
cs.value = False
print("cmd0 bad crc", command(0, 0, crc=0x01))
print("cmd0", command(0, 0))
print("cmd8 bad crc", command(8, 0x1AA, crc=0x01))
print("cmd8", command(8, 0x1AA, extra=4))
print("cmd17 idle", command(17, 0))
print("cmd58 idle", command(58, 0, extra=4))
print("acmd41 no hcs", [command(55, 0)[0] for _ in range(1)], command(41, 0))
n = 0
while True:
    command(55, 0)
    r, _ = command(41, 0x40000000)
    n += 1
    if r == 0:
        break
print("ready after", n)
print("cmd58", command(58, 0, extra=4))
print("cmd59 on", command(59, 1))
print("cmd17 bad crc", command(17, 0, crc=0x01))
print("cmd59 off", command(59, 0))
print("cmd17 beyond", command(17, 10 ** 6))
print("cmd99", command(60, 0))
cs.value = True
spi.unlock()
"""

RAW_EXPECTED = {
    "hc": ["cmd0 bad crc (None, b'')", "cmd0 (1, b'')", "cmd8 bad crc (9, b'')",
           "cmd8 (1, b'\\x00\\x00\\x01\\xaa')", "cmd17 idle (5, b'')",
           "cmd58 idle (1, b'\\x00\\xff\\x80\\x00')", "acmd41 no hcs [1] (1, b'')", "ready after 2",
           "cmd58 (0, b'\\xc0\\xff\\x80\\x00')", "cmd59 on (0, b'')", "cmd17 bad crc (8, b'')",
           "cmd59 off (0, b'')", "cmd17 beyond (64, b'')", "cmd99 (4, b'')"],
    # A version 1 card: CMD8 is illegal, ACMD41 needs no HCS, no CCS bit;
    # a byte address off a block boundary is an address error.
    "sdsc": ["cmd0 bad crc (None, b'')", "cmd0 (1, b'')", "cmd8 bad crc (9, b'')",
             "cmd8 (5, b'\\xff\\xff\\xff\\xff')", "cmd17 idle (5, b'')",
             "cmd58 idle (1, b'\\x00\\xff\\x80\\x00')", "acmd41 no hcs [1] (1, b'')", "ready after 1",
             "cmd58 (0, b'\\x80\\xff\\x80\\x00')", "cmd59 on (0, b'')", "cmd17 bad crc (8, b'')",
             "cmd59 off (0, b'')", "cmd17 beyond (32, b'')", "cmd99 (4, b'')"],
}


class CardProtocol(unittest.TestCase):
    def test_spi_mode_commands(self):
        tmp = tempfile.mkdtemp(prefix="ostrel-sd-")
        try:
            img = os.path.join(tmp, "card.img")
            with open(img, "wb") as f:
                f.truncate(1 << 20)
            for kind, expected in RAW_EXPECTED.items():
                with self.subTest(kind=kind):
                    card_arg = img + (",sdsc" if kind == "sdsc" else "")
                    with Program(RAW, ["--sd", card_arg]) as p:
                        status, out = p.finish(30)
                        self.assertEqual(status, 0, p.stderr())
                    self.assertEqual(out.decode().splitlines(), expected)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


BOARD_CODE = r"""
import board, sdcardio, storage, os, digitalio, time
go = digitalio.DigitalInOut(board.D12)
go.switch_to_input(pull=digitalio.Pull.UP)
level = go.value
def wait(step):
    # The host toggles the pin to let the program go on.
    global level
    print("at", step)
    while go.value == level:
        time.sleep(0.005)
    level = not level
try:
    os.mkdir("/sd")
except OSError:
    pass
spi = board.SPI()
sd = sdcardio.SDCard(spi, board.D10)
wait("raw")
# Consecutive blocks continue one open write command; the read after it
# closes that command first.
sd.writeblocks(16000, b"\x11" * 512)
sd.writeblocks(16001, b"\x22" * 512)
wait("streamed")
b2 = bytearray(1024)
sd.readblocks(16000, b2)
print("raw read", b2 == b"\x11" * 512 + b"\x22" * 512)
storage.mount(storage.VfsFat(sd), "/sd")
wait("mounted")
with open("/sd/big.bin", "wb") as f:
    chunk = bytes(range(256)) * 16
    for i in range(64):
        f.write(chunk)
os.sync() if hasattr(os, "sync") else None
wait("wrote")
with open("/sd/big.bin", "rb") as f:
    n = 0
    while True:
        d = f.read(4096)
        if not d:
            break
        n += len(d)
print("read", n)
wait("read")
with open("/sd/keep.txt", "w") as f:
    f.write("kept\n" * 100)
storage.umount("/sd")
storage.mount(storage.VfsFat(sd), "/sd")
wait("kept")
try:
    with open("/sd/lost.bin", "wb") as f:
        for i in range(32):
            f.write(bytes(4096))
    print("no error")
except OSError as e:
    print("pulled", e.errno)
wait("pulled")
def check(f):
    try:
        f()
        print("no error")
    except OSError as e:
        print("OSError", e.errno)
# Back in the slot the card starts afresh: it needs initialising again.
check(lambda: sd.readblocks(0, bytearray(512)))
try:
    storage.umount("/sd")
except OSError:
    pass
sd.deinit()
sd = sdcardio.SDCard(spi, board.D10)
print("again", sd.count())
wait("reinserted")
check(lambda: sd.writeblocks(100, bytes(512)))
wait("write_error")
check(lambda: sd.readblocks(0, bytearray(512)))
wait("busy")
check(lambda: sdcardio.SDCard(spi, board.D10))
wait("no_response")
check(lambda: sdcardio.SDCard(spi, board.D10))
print("end")
while True:
    time.sleep(0.05)
"""


class Booted(unittest.TestCase):
    def test_card_on_the_board(self):
        tmp = tempfile.mkdtemp(prefix="ostrel-sd-")
        try:
            img = os.path.join(tmp, "card.img")
            with open(img, "wb") as f:
                f.truncate(8 << 20)
            subprocess.run(["mkfs.fat", "-n", "CARD", img], check=True, capture_output=True)
            with Board({"code.py": BOARD_CODE}, extra_args=["--sd", img]) as b:
                def step(name):
                    b.read_until("at " + name)
                    stats = b.control({"cmd": "sd_stats"})
                    self.assertTrue(stats["ok"], stats)
                    return stats

                level = [1]

                def go():
                    level[0] ^= 1
                    b.control({"cmd": "set_pin", "pin": 12, "level": level[0]})

                r0 = step("raw")
                go()
                r1 = step("streamed")
                self.assertEqual(r1["write_commands"] - r0["write_commands"], 1)
                self.assertEqual(r1["blocks_written"] - r0["blocks_written"], 2)
                go()
                b.read_until("raw read True")
                s0 = step("mounted")
                go()
                s1 = step("wrote")
                go()
                b.read_until("read 262144")
                s2 = step("read")
                report(s0, s1, s2)
                # Sequential writes streamed through few write commands.
                self.assertLess(s1["write_commands"] - s0["write_commands"], 40)
                self.assertGreaterEqual(s1["blocks_written"] - s0["blocks_written"], 512)
                go()
                step("kept")
                b.control({"cmd": "sd_fault", "kind": "pulled", "after_blocks": 5})
                go()
                b.read_until("pulled 5")
                step("pulled")
                b.control({"cmd": "sd_fault", "kind": "none"})
                go()
                b.read_until("OSError 5")
                b.read_until("again 16384")
                before = step("reinserted")
                b.control({"cmd": "sd_fault", "kind": "write_error"})
                go()
                b.read_until("OSError 5")
                after = step("write_error")
                self.assertEqual(after["blocks_written"], before["blocks_written"])
                b.control({"cmd": "sd_fault", "kind": "busy"})
                go()
                b.read_until("OSError 116")  # never ready
                step("busy")
                b.control({"cmd": "sd_fault", "kind": "no_response"})
                go()
                b.read_until("OSError no SD card")
                step("no_response")
                b.control({"cmd": "sd_fault", "kind": "garbage"})
                go()
                # Random answers: some initialisation step fails, with its message.
                self.assertRegex(b.read_until("end"), rb"OSError [a-z]")
            # What was written before the card was pulled is all there.
            kept = subprocess.run(["mcopy", "-n", "-i", img, "::/keep.txt", "-"], check=True,
                                  capture_output=True).stdout
            self.assertEqual(kept, b"kept\n" * 100)
            big = subprocess.run(["mcopy", "-n", "-i", img, "::/big.bin", "-"], check=True,
                                 capture_output=True).stdout
            self.assertEqual(big, bytes(range(256)) * 16 * 64)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


def report(s0, s1, s2):
    """Prints write and read throughput in simulated bus time."""
    limit = s0["frequency"] / 8
    for what, a, b, n in (("write", s0, s1, 262144), ("read", s1, s2, 262144)):
        seconds = b["bus_seconds"] - a["bus_seconds"]
        rate = n / seconds
        print("SD %s through VfsFat: %d bytes in %.3f s of bus time at %d Hz: %.0f B/s, %.0f%% of the clock's "
              "%.0f B/s" % (what, n, seconds, s0["frequency"], rate, 100 * rate / limit, limit), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
