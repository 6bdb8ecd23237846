#!/usr/bin/env python3
"""Every file of testdata/gif through gifio.OnDiskGif, and GifWriter's files
through Pillow.

Playing: each frame, composited into the 16-bit canvas, must equal the
recorded reference frame converted to byte-swapped RGB565 (a transparent
reference pixel keeps what the canvas showed before; the first canvas is
zeros); frame count and delays as recorded; malformed files raise what the
manifest says. Writing: files from GifWriter open in Pillow with the frames,
delays and loop count that were written.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

ostrel, testdata = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
gdir = os.path.join(testdata, "gif")
files = json.load(open(os.path.join(gdir, "manifest.json")))["files"]
failures = []


def swapped565(r, g, b):
    c = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
    return struct.pack(">H", c)


def fat_image(folder, names):
    img = os.path.join(folder, "fat.img")
    subprocess.run(["mkfs.fat", "-C", img, "4096"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["mcopy", "-i", img] + names + ["::/"], check=True)
    return img


def run(img, script, payload):
    proc = subprocess.run([ostrel, "run", "--ram", "4000000", "--fat", img, script], input=payload.encode(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if proc.returncode != 0:
        failures.append("%s exit status %d: %s" % (os.path.basename(script), proc.returncode,
                                                   proc.stderr.decode()[-300:]))
    return proc.stdout.decode().split("\n")


def check_playing(tmp):
    img = fat_image(tmp, [os.path.join(gdir, f["file"]) for f in files])
    payload = "%d\n" % len(files) + "".join(
        "%s %d\n" % (f["file"], len(f.get("reference_frames") or []) or 2) for f in files)
    lines = iter(run(img, os.path.join(here, "gif_play.py"), payload))
    for f in files:
        name, expect = f["file"], f["firmware_expect"]
        head = next(lines, "missing").split(" ")
        if expect.startswith("ValueError"):
            if head[0] != "err" or head[1] != "ValueError" or ("width" in expect and "width" not in " ".join(head)):
                failures.append("%s: want %s, got %s" % (name, expect, " ".join(head)[:80]))
            continue
        if head[0] != "ok":
            failures.append("%s: %s" % (name, " ".join(head)[:80]))
            continue
        refs = f.get("reference_frames") or []
        played = [next(lines, "missing ").split(" ") for _ in range(len(refs) or 2)]
        if not refs:
            continue  # damaged files: anything but an error or a crash
        w, h = f["canvas"]
        delays = f["delays_ms"]
        want_head = [str(w), str(h), str(f["frame_count"])]
        if head[1:4] != want_head or abs(float(head[4]) - f["duration_ms"] / 1000) > 1e-3 or \
                abs(float(head[5]) - min(delays) / 1000) > 1e-3 or abs(float(head[6]) - max(delays) / 1000) > 1e-3:
            failures.append("%s: header %s, want %s %s" % (name, head[1:], want_head, delays))
        canvas = bytearray(2 * w * h)
        for ref, (delay, got) in zip(refs, played):
            rgba = open(os.path.join(gdir, ref["rgba_file"]), "rb").read()
            for i in range(w * h):
                if rgba[4 * i + 3]:
                    canvas[2 * i:2 * i + 2] = swapped565(*rgba[4 * i:4 * i + 3])
            # Little-endian words of byte-swapped RGB565: big-endian RGB565 bytes.
            want = bytes(canvas)
            stride = ((w * 16 + 31) // 32) * 4
            raw = bytes.fromhex(got)
            rows = b"".join(raw[y * stride:y * stride + 2 * w] for y in range(h))
            if rows != want:
                bad = next(i for i in range(0, 2 * w * h, 2) if rows[i:i + 2] != want[i:i + 2]) // 2
                failures.append("%s frame %d: first difference at (%d, %d)" % (name, ref["frame"], bad % w, bad // w))
            if abs(float(delay) - delays[ref["frame"]] / 1000) > 1e-3:
                failures.append("%s frame %d: delay %s, want %d ms" % (name, ref["frame"], delay, delays[ref["frame"]]))


# (width, height, colour space, loop, dither, delays): frames of a moving
# gradient written by GifWriter, read back by Pillow.
WRITER_CASES = [
    (16, 12, "RGB565", True, False, [0.1, 0.25, 1.0]),
    (7, 5, "RGB565_SWAPPED", False, False, [0.5]),
    (20, 9, "BGR565", True, True, [0.05, 0.05]),
    (33, 4, "L8", True, False, [0, 2.5]),
]

WRITE_SCRIPT = """
import displayio, gifio, sys
for _ in range(int(sys.stdin.readline())):
    name, w, h, cs, loop, dither, delays = sys.stdin.readline().split()
    w, h = int(w), int(h)
    cs = getattr(displayio.Colorspace, cs)
    l8 = cs == displayio.Colorspace.L8
    with gifio.GifWriter("/" + name, w, h, cs, loop=loop == "1", dither=dither == "1") as g:
        for k, d in enumerate(delays.split(",")):
            buf = bytearray(w * h * (1 if l8 else 2))
            for i in range(w * h):
                v = (i * 37 + k * 91) & 0xFFFF
                if l8:
                    buf[i] = v & 0xFF
                else:
                    buf[2 * i] = v & 0xFF
                    buf[2 * i + 1] = v >> 8
            g.add_frame(buf, float(d))
    print(name, open("/" + name, "rb").read().hex())
"""


def check_writing(tmp):
    from PIL import Image
    img = os.path.join(tmp, "out.img")
    subprocess.run(["mkfs.fat", "-C", img, "2048"], check=True, stdout=subprocess.DEVNULL)
    script = os.path.join(tmp, "write.py")
    open(script, "w").write(WRITE_SCRIPT)
    payload = "%d\n" % len(WRITER_CASES) + "".join("w%d.gif %d %d %s %d %d %s\n" % (i, w, h, cs, loop, dither, ",".join(str(d) for d in delays))
                      for i, (w, h, cs, loop, dither, delays) in enumerate(WRITER_CASES))
    out = {l.split(" ")[0]: bytes.fromhex(l.split(" ")[1]) for l in run(img, script, payload) if " " in l}
    for i, (w, h, cs, loop, dither, delays) in enumerate(WRITER_CASES):
        name = "w%d.gif" % i
        if name not in out:
            failures.append("%s: not written" % name)
            continue
        path = os.path.join(tmp, name)
        open(path, "wb").write(out[name])
        im = Image.open(path)
        if im.size != (w, h) or getattr(im, "n_frames", 1) != len(delays):
            failures.append("%s: Pillow sees %s with %d frames" % (name, im.size, getattr(im, "n_frames", 1)))
            continue
        if ("loop" in im.info) != loop or (loop and im.info["loop"] != 0):
            failures.append("%s: loop %s" % (name, im.info.get("loop")))
        for k, d in enumerate(delays):
            im.seek(k)
            if im.info.get("duration", 0) != int(d * 100) * 10:
                failures.append("%s frame %d: duration %s, want %d" % (name, k, im.info.get("duration"), d * 1000))
            if dither:
                continue
            rgb = im.convert("RGB").getdata()
            for j, got in enumerate(rgb):
                want = expected_colour(cs, (j * 37 + k * 91) & 0xFFFF)
                if tuple(got) != want:
                    failures.append("%s frame %d pixel %d: %s, want %s" % (name, k, j, tuple(got), want))
                    break


def expected_colour(cs, v):
    """The colour-table entry GifWriter's index for the element v stands for."""
    if cs == "L8":
        i = (v & 0xFF) >> 1
        return (int((255 * i + 63.5) / 127),) * 3
    p = ((v >> 8) | (v << 8)) & 0xFFFF if cs.endswith("SWAPPED") else v
    i = ((p >> 14) << 5) | ((p >> 6) & 0x1C) | ((p >> 3) & 3)
    hi, mid, lo = int((255 * (i >> 5) + 1.5) / 3), int((255 * ((i >> 2) & 7) + 3.5) / 7), int((255 * (i & 3) + 1.5) / 3)
    return (lo, mid, hi) if cs.startswith("BGR") else (hi, mid, lo)


tmp = tempfile.mkdtemp()
try:
    check_playing(tmp)
    check_writing(tmp)
finally:
    shutil.rmtree(tmp)
print("%d GIF files played; %d written files checked with Pillow" % (len(files), len(WRITER_CASES)))
for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
