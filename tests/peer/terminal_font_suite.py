#!/usr/bin/env python3
"""terminalio.Terminal over an lv_font_conv font of testdata/fonts (unifont,
ASCII plus full-width CJK) through lvfontio.OnDiskFont.

The font is copied with mtools into a FAT image made by mkfs.fat, which the
firmware mounts at "/"; terminal_font_check.py beside this file prints its
findings, compared here line by line (lines starting "info" are shown only).
"""
import os
import subprocess
import sys
import tempfile

ostrel, testdata = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
font = os.path.join(testdata, "fonts", "unifont_16_bpp1_cjk.bin")
EXPECTED = [
    "box (8, 16)",
    # "ab" + one full-width glyph + "c" fill a 5-cell row: the cursor wraps.
    "wide 0 True 4",
    # "1234" then a full-width glyph at the last column: a space, then the
    # glyph and the next one on the following row.
    "last column 4 0",
    "model True narrow skipped 0",
    "kept []",
]
with tempfile.TemporaryDirectory() as tmp:
    img = os.path.join(tmp, "fonts.img")
    subprocess.run(["mkfs.fat", "-C", img, "2048"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["mmd", "-i", img, "::/fonts"], check=True)
    subprocess.run(["mcopy", "-i", img, font, "::/fonts/"], check=True)
    proc = subprocess.run([ostrel, "run", "--fat", img, os.path.join(here, "terminal_font_check.py")],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
out = proc.stdout.decode().splitlines()
for line in out:
    if line.startswith("info"):
        print(line)
got = [line for line in out if not line.startswith("info")]
failures = []
if proc.returncode != 0:
    failures.append("exit status %d: %s" % (proc.returncode, proc.stderr.decode()[-500:]))
if got != EXPECTED:
    failures.append("want %s, got %s" % (EXPECTED, got))
for f in failures:
    print("FAIL", f)
print("terminal over an on-disk font:", "FAILED" if failures else "ok")
sys.exit(1 if failures else 0)
