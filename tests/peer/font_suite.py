#!/usr/bin/env python3
"""The lv_font_conv fonts of testdata/fonts through lvfontio.OnDiskFont.

The fonts are copied with mtools into a FAT image made by mkfs.fat, which the
firmware mounts at "/". Each good font must give the bounding box and glyph
cache that the manifest's recorded glyphs call for (an independent count of
the glyph records' advance widths); the malformed ones ValueError; the ones
the manifest leaves to the firmware (8-bit, compressed) a clear ValueError.
"""
import json
import os
import subprocess
import sys
import tempfile

ostrel, testdata = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
fdir = os.path.join(testdata, "fonts")
files = json.load(open(os.path.join(fdir, "manifest.json")))["files"]


def expected(f, max_glyphs):
    """Cell width, font size, cells and bits per value the cache must have."""
    head = f["head"]
    if head["bits_per_pixel"] not in (1, 2, 3, 4) or head["compression"] != 0:
        return None
    default = head["default_advance_width"]
    # Advances by glyph id, as the records store them (monospace fonts store
    # none: every glyph has the default), rounded from 1/16 px when the head
    # says so.
    by_id = {}
    for g in f["glyphs"]:
        raw = g["advance_raw"]
        if head["glyph_advance_bits"] == 0:
            adv = default
        elif head["advance_width_format"] == 1:
            adv = (raw + 8) >> 4
        else:
            adv = raw
        by_id[g["glyph_id"]] = adv
    w1, w2, c1, c2 = default, 0, 0, 0
    for gid in sorted(by_id):
        a = by_id[gid]
        if a == 0:
            continue
        if a == w1:
            c1 += 1
        elif a == w2:
            c2 += 1
        elif c1 == 0:
            w1, c1 = a, 1
        elif c2 == 0:
            w2, c2 = a, 1
        else:
            break
    width = default
    if width == 0:
        if c2 == 0:
            width = w1
        elif w1 > w2:
            width, c1 = w1 // 2, c1 * 2
        else:
            width, c2 = w2 // 2, c2 * 2
    width = max(width, 1)
    cells = min(max_glyphs, max(c1 + c2, 1))
    return width, head["font_size"], cells, 1 << head["bits_per_pixel"]


def terminal_font(f):
    """Whether the font's glyphs fit a terminal's cells: monospace, or two
    advances of which one is twice the other."""
    want = expected(f, 100) if "glyphs" in f else None
    if want is None:
        return False
    advances = set(float(a) for a in f["advance_px_histogram"])
    return f["head"]["default_advance_width"] != 0 or (len(advances) == 2 and max(advances) == 2 * min(advances))


def glyph_image(f, g, width, size, cells):
    """The cells' pixels the glyph must leave: rows of hex digits."""
    ascent = f["head"]["ascent"]
    img = [["0"] * (width * cells) for _ in range(size)]
    top = ascent - (g["box_y"] + g["box_h"])
    digits = 2 if f["head"]["bits_per_pixel"] > 4 else 1
    for r, row in enumerate(g["rows"]):
        for c in range(g["box_w"]):
            x, y = g["box_x"] + c, top + r
            if 0 <= x < width * cells and 0 <= y < size:
                img[y][x] = "%x" % int(row[c * digits:(c + 1) * digits], 16)
    return "/".join("".join(r) for r in img)


cases = []
for f in files:
    for max_glyphs in (100, 7):
        codes = [g["code"] for g in f["glyphs"]] if max_glyphs == 100 and terminal_font(f) else []
        cases.append((f, max_glyphs, codes))
with tempfile.TemporaryDirectory() as tmp:
    img = os.path.join(tmp, "fonts.img")
    subprocess.run(["mkfs.fat", "-C", img, "2048"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["mmd", "-i", img, "::/fonts"], check=True)
    for f in files:
        subprocess.run(["mcopy", "-i", img, os.path.join(fdir, f["file"]), "::/fonts/"], check=True)
    payload = "%d\n" % (len(cases) + 1) + "".join(
        "/fonts/%s %d %s\n" % (f["file"], m, " ".join("%x" % c for c in codes)) for f, m, codes in cases)
    payload += "/fonts/missing.bin 100\n"
    proc = subprocess.run([ostrel, "run", "--fat", img, os.path.join(here, "font_check.py")],
                          input=payload.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
lines = proc.stdout.decode().split("\n")
failures = []
if proc.returncode != 0:
    failures.append("exit status %d: %s" % (proc.returncode, proc.stderr.decode()[-300:]))
pos = 0
glyphs_checked = 0


def next_line():
    global pos
    pos += 1
    return lines[pos - 1] if pos - 1 < len(lines) else "missing"


for f, max_glyphs, codes in cases:
    line = next_line()
    name = "%s (max_glyphs %d)" % (f["file"], max_glyphs)
    want = expected(f, max_glyphs) if "glyphs" in f else None
    if want is None:
        if line != "err ValueError":
            failures.append("%s: want ValueError, got %s" % (name, line))
        continue
    width, size, cells, bpv = want
    expect = "ok %d %d %d %d %d" % (width, size, cells * width, size, bpv)
    if line != expect:
        failures.append("%s: want %s, got %s" % (name, expect, line))
        break  # the rest of the output no longer lines up
    count = next_line()
    if count != str(len(codes)):
        failures.append("%s: want %d glyph lines, got %s" % (name, len(codes), count))
        break
    by_code = {g["code"]: g for g in f["glyphs"]}
    for c in codes:
        parts = next_line().split(" ")
        g = by_code[c]
        adv = g["advance_px"] if f["head"]["default_advance_width"] == 0 else width
        full = adv > width
        t0, t1 = int(parts[1]), int(parts[2])
        got = parts[3]
        if full:
            rows0, rows1 = parts[3].split("/"), parts[4].split("/")
            got = "/".join(a + b for a, b in zip(rows0, rows1))
            if t1 != t0 + 1:
                failures.append("%s: %r is full width but took cells %d and %d" % (name, chr(c), t0, t1))
                continue
        if got != glyph_image(f, g, width, size, 2 if full else 1):
            failures.append("%s: %r drawn as %s, want %s" % (name, chr(c), got, glyph_image(f, g, width, size,
                                                                                          2 if full else 1)))
            continue
        glyphs_checked += 1
if next_line() != "err ValueError":
    failures.append("missing file: want ValueError")
print("%d fonts, %d cases, %d glyphs drawn as recorded" % (len(files), len(cases), glyphs_checked))
for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
