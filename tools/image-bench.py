#!/usr/bin/python3
"""Image decoding and rotation cost, measured side by side in one run.

    tools/image-bench.py [--rounds 5] [--no-m0] [--no-host] [--ostrel PATH]

Draws the inputs with Pillow into a temporary folder (the drawing functions
of tools/make-example-images.py at 240x240): a baseline 4:2:0 JPEG of
quality 80, a two-frame GIF of the spinner (32 flat colours) and a
two-frame GIF of the photograph (64 colours, no dithering).

On the emulated Cortex-M0 (tools/arm-run): every case runs twice, doing the
work CALLS times and 0 times, with everything else equal; the difference of
the instruction counts over CALLS x output pixels is the cost of one
output pixel. JPEG: open + decode from a bytes object, at full size and at
1/2 (scale=1). GIF: OnDiskGif on a FAT volume in RAM, its first frame (the
whole canvas). rotozoom: a quarter turn of a 240x240 8-bit bitmap at scale
1 (every destination pixel written).

On the host: `ostrel run` against Pillow for the same operations, each
timed in its own process, alternating, best of --rounds rounds (each round
the best of several repetitions inside the process).
"""
import argparse
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZE = 240


def drawing():
    spec = importlib.util.spec_from_file_location("example_images",
                                                  os.path.join(ROOT, "tools", "make-example-images.py"))
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def make_inputs(folder):
    d = drawing()
    photo = d.photo(SIZE)
    d.save_jpeg(photo, os.path.join(folder, "photo.jpg"))
    d.save_gif(d.spinner_frames(SIZE)[:2], os.path.join(folder, "spinner.gif"))
    # One frame only: a second full frame would not fit the emulated
    # board's RAM beside the 115 KB canvas.
    quant = [photo.quantize(colors=64, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)]
    d.save_gif(quant, os.path.join(folder, "photo.gif"))
    return {n: os.path.getsize(os.path.join(folder, n)) for n in ("photo.jpg", "spinner.gif", "photo.gif")}


# --- Programs for the emulated board -----------------------------------

# The emulated board has no drive: the GIF goes onto a FAT volume in RAM
# that stores only the blocks written.
SPARSE_DISK = '''
import gc
import storage

ZERO = bytes(512)


class SparseDisk:
    def __init__(self, blocks):
        self.blocks = blocks
        self.data = dict()

    def readblocks(self, n, buf):
        for i in range(len(buf) // 512):
            b = self.data.get(n + i)
            buf[i * 512:(i + 1) * 512] = b if b is not None else ZERO

    def writeblocks(self, n, buf):
        for i in range(len(buf) // 512):
            b = bytes(buf[i * 512:(i + 1) * 512])
            if b == ZERO:
                self.data.pop(n + i, None)
            else:
                self.data[n + i] = b

    def ioctl(self, op, arg):
        if op == 4:
            return self.blocks
        if op == 5:
            return 512
        return 0


def volume_with(name, data):
    dev = SparseDisk(256)
    storage.VfsFat.mkfs(dev)
    storage.mount(storage.VfsFat(dev), "/")
    with open("/" + name, "wb") as f:
        f.write(data)
    gc.collect()
'''

M0_PROGRAMS = {
    "jpeg": '''
import displayio
import jpegio
from photo_jpg import DATA
CALLS = {calls}
SCALE = {scale}
d = jpegio.JpegDecoder()
w, h = d.open(DATA)
d.decode(displayio.Bitmap(1, 1, 2), scale=3)  # the source is used up
bitmap = displayio.Bitmap(w >> SCALE, h >> SCALE, 65536)
for _ in range(CALLS):
    d.open(DATA)
    d.decode(bitmap, scale=SCALE)
print(w, h, bitmap[w >> (SCALE + 1), h >> (SCALE + 1)])
''',
    "gif": SPARSE_DISK + '''
import gifio
from {module} import DATA
volume_with("a.gif", DATA)
del DATA
gc.collect()
CALLS = {calls}
g = gifio.OnDiskGif("/a.gif")
for _ in range(CALLS):
    g.next_frame()
print(g.width, g.height, g.frame_count, g.bitmap[120, 120])
''',
    "rotozoom": '''
import bitmaptools
import displayio
CALLS = {calls}
src = displayio.Bitmap(240, 240, 256)
dst = displayio.Bitmap(240, 240, 256)
for y in range(0, 240, 8):
    bitmaptools.fill_region(src, 0, y, 240, y + 4, y & 255)
for _ in range(CALLS):
    bitmaptools.rotozoom(dst, src, angle=1.5707963)
print(dst[0, 0], dst[239, 239], dst[120, 17])
''',
}

# (label, program, format values, output pixels per call, calls)
M0_CASES = [
    ("JPEG 240x240 4:2:0, full size", "jpeg", {"scale": 0}, SIZE * SIZE, 2),
    ("JPEG 240x240 4:2:0, 1/2 (scale=1)", "jpeg", {"scale": 1}, (SIZE // 2) ** 2, 2),
    ("GIF 240x240, first frame (spinner, 32 colours)", "gif", {"module": "spinner_gif"}, SIZE * SIZE, 1),
    ("GIF 240x240, one frame (photo, 64 colours)", "gif", {"module": "photo_gif"}, SIZE * SIZE, 1),
    ("bitmaptools.rotozoom 240x240, quarter turn", "rotozoom", {}, SIZE * SIZE, 2),
]


def data_module(folder, src_name, module):
    """The file as a compiled module holding DATA = the bytes (the emulated
    board reads only modules from the host folder)."""
    py = os.path.join(folder, module + ".py")
    with open(os.path.join(folder, src_name), "rb") as f:
        data = f.read()
    with open(py, "w") as f:
        f.write("DATA = %r\n" % data)
    return py


def arm_run(folder, name, source):
    path = os.path.join(folder, name + ".py")
    with open(path, "w") as f:
        f.write(source)
    r = subprocess.run([os.path.join(ROOT, "tools", "arm-run"), path], capture_output=True, text=True)
    m = re.search(r"m0: (\d+) instructions, ~(\d+) Cortex-M0\+ cycles.*peak port heap (\d+)", r.stdout + r.stderr)
    if r.returncode != 0 or not m:
        return None, (r.stdout + r.stderr)[-600:]
    return (int(m.group(1)), int(m.group(2)), int(m.group(3))), r.stdout.splitlines()[0]


def measure_m0(folder, ostrel):
    for src, module in (("photo.jpg", "photo_jpg"), ("spinner.gif", "spinner_gif"), ("photo.gif", "photo_gif")):
        py = data_module(folder, src, module)
        subprocess.run([ostrel, "compile", module + ".py", "-o", module + ".kvy"], check=True, cwd=folder)
        os.unlink(py)
    rows = []
    for i, (label, prog, values, pixels, calls) in enumerate(M0_CASES):
        with_work, out = arm_run(folder, "case%d" % i, M0_PROGRAMS[prog].format(calls=calls, **values))
        without, out0 = arm_run(folder, "case%d_0" % i, M0_PROGRAMS[prog].format(calls=0, **values))
        if with_work is None or without is None:
            rows.append((label, None, None, None, (out if with_work is None else out0).strip()))
            continue
        per_pixel = (with_work[0] - without[0]) / (calls * pixels)
        cycles = (with_work[1] - without[1]) / (calls * pixels)
        ms = (with_work[1] - without[1]) / calls / 125e3
        rows.append((label, per_pixel, cycles, ms, with_work[2]))
    return rows


# --- Host: ostrel run against Pillow -------------------------------------

OSTREL_HOST = '''
import time
import displayio
import gifio
import jpegio
import bitmaptools

REPS = {reps}


def best(fn):
    t = None
    for _ in range(REPS):
        t0 = time.monotonic_ns()
        fn()
        dt = time.monotonic_ns() - t0
        t = dt if t is None or dt < t else t
    return t


with open("/photo.jpg", "rb") as f:
    jpeg = f.read()
d = jpegio.JpegDecoder()
full = displayio.Bitmap(240, 240, 65536)
half = displayio.Bitmap(120, 120, 65536)


def jpeg_full():
    d.open(jpeg)
    d.decode(full)


def jpeg_half():
    d.open(jpeg)
    d.decode(half, scale=1)


def gif_frame(path):
    def run():
        g = gifio.OnDiskGif(path)
        g.next_frame()
        g.deinit()
    return run


src = displayio.Bitmap(240, 240, 256)
dst = displayio.Bitmap(240, 240, 256)
for y in range(0, 240, 8):
    bitmaptools.fill_region(src, 0, y, 240, y + 4, y & 255)


def rotozoom():
    bitmaptools.rotozoom(dst, src, angle=1.5707963)


for name, fn in (("jpeg_full", jpeg_full), ("jpeg_half", jpeg_half), ("gif_spinner", gif_frame("/spinner.gif")),
                 ("gif_photo", gif_frame("/photo.gif")), ("rotozoom", rotozoom)):
    print(name, best(fn))
'''

PILLOW_HOST = '''
import io
import sys
import time
from PIL import Image

REPS = {reps}
folder = sys.argv[1]


def best(fn):
    t = None
    for _ in range(REPS):
        t0 = time.monotonic_ns()
        fn()
        dt = time.monotonic_ns() - t0
        t = dt if t is None or dt < t else t
    return t


jpeg = open(folder + "/photo.jpg", "rb").read()
gifs = {{n: open(folder + "/" + n, "rb").read() for n in ("spinner.gif", "photo.gif")}}


def jpeg_full():
    Image.open(io.BytesIO(jpeg)).load()


def jpeg_half():
    im = Image.open(io.BytesIO(jpeg))
    im.draft("RGB", (120, 120))
    im.load()


def gif_frame(name):
    def run():
        Image.open(io.BytesIO(gifs[name])).load()
    return run


src = Image.new("P", (240, 240))
for y in range(0, 240, 8):
    src.paste(y & 255, (0, y, 240, y + 4))


def rotozoom():
    # The same quarter turn about the centre as a general affine map, so
    # that Pillow does not take its transpose shortcut.
    src.transform((240, 240), Image.Transform.AFFINE, (0, 1, 0, -1, 0, 240), Image.Resampling.NEAREST)


for name, fn in (("jpeg_full", jpeg_full), ("jpeg_half", jpeg_half), ("gif_spinner", gif_frame("spinner.gif")),
                 ("gif_photo", gif_frame("photo.gif")), ("rotozoom", rotozoom)):
    print(name, best(fn))
'''

HOST_LABELS = [("jpeg_full", "JPEG 240x240 4:2:0, full size"), ("jpeg_half", "JPEG 240x240 4:2:0, 1/2"),
               ("gif_spinner", "GIF 240x240 first frame (spinner)"), ("gif_photo", "GIF 240x240 one frame (photo)"),
               ("rotozoom", "rotozoom 240x240 quarter turn (Pillow: affine, nearest)")]


def parse(text):
    out = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[1].isdigit():
            out[parts[0]] = int(parts[1])
    return out


def measure_host(folder, ostrel, rounds, reps=10):
    img = os.path.join(folder, "drive.img")
    subprocess.run(["mkfs.fat", "-C", img, "1024"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["mcopy", "-i", img] + [os.path.join(folder, n) for n in ("photo.jpg", "spinner.gif", "photo.gif")]
                   + ["::/"], check=True)
    prog = os.path.join(folder, "host_ostrel.py")
    with open(prog, "w") as f:
        f.write(OSTREL_HOST.format(reps=reps))
    pil = os.path.join(folder, "host_pillow.py")
    with open(pil, "w") as f:
        f.write(PILLOW_HOST.format(reps=reps))
    best = {"ostrel": {}, "pillow": {}}
    for _ in range(rounds):
        for who, cmd in (("ostrel", [ostrel, "run", "--ram", "4000000", "--fat", img, prog]),
                         ("pillow", [sys.executable, pil, folder])):
            r = subprocess.run(cmd, capture_output=True, text=True, check=True)
            for k, v in parse(r.stdout).items():
                best[who][k] = min(v, best[who].get(k, v))
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--no-m0", action="store_true")
    ap.add_argument("--no-host", action="store_true")
    ap.add_argument("--ostrel", default=os.path.join(ROOT, "build", "ostrel"))
    args = ap.parse_args()
    folder = tempfile.mkdtemp(prefix="ostrel-image-bench-")
    try:
        sizes = make_inputs(folder)
        print("inputs: " + ", ".join("%s %d bytes" % kv for kv in sizes.items()))
        if not args.no_m0:
            print()
            print("| on the emulated Cortex-M0 | instructions per output pixel | est. cycles per pixel "
                  "| est. ms at 125 MHz | peak port heap (bytes) |")
            print("|---|---|---|---|---|")
            for label, ipp, cpp, ms, peak in measure_m0(folder, args.ostrel):
                if ipp is None:
                    print("| %s | failed: %s | | | |" % (label, peak.replace("\n", " ")))
                else:
                    print("| %s | %.0f | %.0f | %.1f | %s |" % (label, ipp, cpp, ms, format(peak, ",")))
        if not args.no_host:
            best = measure_host(folder, args.ostrel, args.rounds)
            print()
            print("| on the host (best of %d alternating rounds) | ostrel run (ms) | Pillow (ms) | ostrel / Pillow |"
                  % args.rounds)
            print("|---|---|---|---|")
            for key, label in HOST_LABELS:
                o, p = best["ostrel"].get(key), best["pillow"].get(key)
                if o is None or p is None:
                    print("| %s | %s | %s | |" % (label, o, p))
                    continue
                print("| %s | %.3f | %.3f | %.1f |" % (label, o / 1e6, p / 1e6, o / p))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
