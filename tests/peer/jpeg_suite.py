#!/usr/bin/env python3
"""Every file of testdata/jpeg through jpegio.JpegDecoder at scales 1/1 to
1/8, against libjpeg-turbo's djpeg references.

Pixels are compared per channel in RGB565 steps after converting the
reference: full-size decodes within one step (of the -nosmooth reference
for subsampled chroma, which a replicating decoder matches); scaled decodes
of full-resolution chroma within one step too; scaled decodes of
subsampled chroma, where djpeg's reduced transforms and smoothing differ
from block averaging most near colour edges, within a mean and a maximum
difference. Unsupported variants and damaged files must raise RuntimeError
where the manifest says.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

ostrel, testdata = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
jdir = os.path.join(testdata, "jpeg")
files = json.load(open(os.path.join(jdir, "manifest.json")))["files"]
SCALES = ["full", "scale_1_2", "scale_1_4", "scale_1_8"]
# (max steps, mean steps) for subsampled chroma at scales 1/2, 1/4, 1/8: at
# 1/8 one chroma value covers 2 x 2 pixels, which djpeg smooths.
SUBSAMPLED_SCALED = {"scale_1_2": (12, 4.5), "scale_1_4": (12, 4.5), "scale_1_8": (14, 6.5)}
failures = []


def channels(v):
    return (v >> 11) & 31, (v >> 5) & 63, v & 31


def compare(name, key, w, h, raw, ref, tolerance):
    stride = ((w * 16 + 31) // 32) * 4
    got = [int.from_bytes(raw[y * stride + 2 * x:y * stride + 2 * x + 2], "big") for y in range(h) for x in range(w)]
    if "rgb_file" in ref:
        rgb = open(os.path.join(jdir, ref["rgb_file"]), "rb").read()
        points = [(i % w, i // w, rgb[3 * i:3 * i + 3]) for i in range(w * h)]
    else:
        points = [(int(k.split(",")[0]), int(k.split(",")[1]), bytes.fromhex(v)) for k, v in ref["samples"].items()]
    worst, total = 0, 0
    for x, y, (r, g, b) in points:
        want = (r >> 3, g >> 2, b >> 3)
        diff = max(abs(a - b) for a, b in zip(channels(got[y * w + x]), want))
        worst = max(worst, diff)
        total += diff
    max_steps, mean_steps = tolerance
    if worst > max_steps or total / len(points) > mean_steps:
        failures.append("%s %s: max %d, mean %.2f steps" % (name, key, worst, total / len(points)))


tmp = tempfile.mkdtemp()
try:
    img = os.path.join(tmp, "fat.img")
    subprocess.run(["mkfs.fat", "-C", img, "4096"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["mcopy", "-i", img] + [os.path.join(jdir, f["file"]) for f in files] + ["::/"], check=True)
    payload = "%d\n" % len(files) + "".join(f["file"] + "\n" for f in files)
    proc = subprocess.run([ostrel, "run", "--ram", "4000000", "--fat", img, os.path.join(here, "jpeg_decode.py")],
                          input=payload.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
finally:
    shutil.rmtree(tmp)
if proc.returncode != 0:
    failures.append("exit status %d: %s" % (proc.returncode, proc.stderr.decode()[-300:]))
lines = iter(proc.stdout.decode().split("\n"))
for f in files:
    name, expect = f["file"], f["firmware_expect"]
    results = [next(lines, "missing").split(" ") for _ in SCALES]
    decodes = expect.startswith("decodes") or expect.startswith("probably decodes")
    if not decodes:
        if "from open" in expect or expect.startswith("probably unsupported"):
            want = ["err", "open", "RuntimeError"]
        else:
            want = ["err", "decode", "RuntimeError"]
        for r in results:
            if r[:3] != want:
                failures.append("%s: want %s, got %s" % (name, " ".join(want), " ".join(r)[:80]))
                break
        continue
    subsampled = f["components"] == 3 and f["sampling_factors"][0] != [1, 1]
    for key, r in zip(SCALES, results):
        if r[0] != "ok":
            failures.append("%s %s: %s" % (name, key, " ".join(r)[:80]))
            continue
        ref = f["reference"]["full_nosmooth" if key == "full" and subsampled else key]
        w, h = int(r[1]), int(r[2])
        if (w, h) != (ref["width"], ref["height"]):
            failures.append("%s %s: %dx%d, want %dx%d" % (name, key, w, h, ref["width"], ref["height"]))
            continue
        tolerance = SUBSAMPLED_SCALED[key] if subsampled and key != "full" else (1, 1)
        compare(name, key, w, h, bytes.fromhex(r[3]), ref, tolerance)
print("%d JPEG files at %d scales" % (len(files), len(SCALES)))
for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
