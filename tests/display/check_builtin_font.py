#!/usr/bin/python3
"""Checks the built-in terminal font's checked-in glyph table against its
source, Debian's misc-fixed 6x12 font read through PIL.

    tests/display/check_builtin_font.py REPO_ROOT

Regenerates the table with tools/makefont.py and compares it with the file
in the tree, then reads the table's words back into glyph cells and checks
a few glyphs drawn by hand here (so a generator fault that the comparison
would repeat is caught too).
"""
import os
import re
import subprocess
import sys

HAND_DRAWN = {
    "A": ["......", "......", "......", ".###..", "#...#.", "#...#.",
          "#####.", "#...#.", "#...#.", "#...#.", "......", "......"],
    "_": ["......"] * 11 + ["#####."],
    " ": ["......"] * 12,
}


def main():
    root = sys.argv[1]
    table = os.path.join(root, "shared-module/fontio/builtin_font_6x12_data.cpp")
    fresh = subprocess.run([sys.executable, os.path.join(root, "tools/makefont.py")], check=True,
                           capture_output=True, text=True).stdout
    with open(table) as f:
        kept = f.read()
    status = 0
    if fresh != kept:
        print("the checked-in glyph table differs from tools/makefont.py's output")
        status = 1
    words = [int(w, 16) for w in re.findall(r"0x([0-9a-f]{8})", kept)]
    stride = len(words) // 12
    rows = [b"".join(w.to_bytes(4, "little") for w in words[y * stride:(y + 1) * stride]) for y in range(12)]
    for ch, expected in HAND_DRAWN.items():
        i = ord(ch) - 0x20
        cell = []
        for y in range(12):
            line = ""
            for x in range(6 * i, 6 * i + 6):
                line += "#" if rows[y][x // 8] & (0x80 >> (x % 8)) else "."
            cell.append(line)
        if cell != expected:
            print("glyph %r reads back as %s" % (ch, cell))
            status = 1
    print("built-in font: ok" if status == 0 else "built-in font: FAILED")
    return status


if __name__ == "__main__":
    sys.exit(main())
