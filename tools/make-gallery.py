#!/usr/bin/python3
"""Screenshots of the display examples on the simulated panels.

    tools/make-gallery.py [--ostrel PATH] [--only NAME,...]
    tools/make-gallery.py --check --out DIR [--ostrel PATH] [--only NAME,...]

Runs every example of the table below with `ostrel run --panel ...
--screenshots` (the image files of examples/images/ on a FAT volume at
"/"), waits for the line the example prints once its picture is shown,
lets the panel's screenshots settle, and keeps the last one as
docs/gallery/NAME.png. The examples run side by side.

--check renders them again and compares each, pixel by pixel, with the
checked-in picture; a mismatch writes NAME-got.png, NAME-want.png and
NAME-diff.png into DIR, and the exit status is 1. Needs mkfs.fat and
mtools (mmd, mcopy) for the volume.
"""
import argparse
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from PIL import Image, ImageChops

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GALLERY = os.path.join(ROOT, "docs", "gallery")
IMAGES = os.path.join(ROOT, "examples", "images")

# name (examples/NAME.py, docs/gallery/NAME.png), the panel option, the
# line the example prints when its picture is complete. The e-paper's
# update times are shortened; the picture is the same.
EXAMPLES = [
    ("tft_tilemap", "st7789,rotate=180", "tile map shown"),
    ("tft_text", "st7789,size=135x240,rotate=270", "text shown"),
    ("oled_ssd1306", "ssd1306", "OLED drawn"),
    ("epaper_ssd1681", "ssd1681,colors=bwr,update_ms=200,color_update_ms=300", "e-paper updated"),
    ("tft_bmp", "st7789,rotate=180", "BMP shown"),
    ("tft_jpeg", "st7789,rotate=180", "JPEG shown"),
    ("tft_gif", "st7789,rotate=180", "GIF played"),
    ("vector_shapes", "st7789,rotate=180", "shapes shown"),
]

MARKER_TIMEOUT = 120.0  # a loaded machine or a sanitizer build is slow
SETTLE = 0.5  # no new screenshot for this long: the picture is final


def volume(folder):
    """A FAT image holding examples/images/ as /images."""
    img = os.path.join(folder, "drive.img")
    subprocess.run(["mkfs.fat", "-C", img, "1024"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["mmd", "-i", img, "::/images"], check=True)
    files = sorted(os.path.join(IMAGES, f) for f in os.listdir(IMAGES))
    subprocess.run(["mcopy", "-i", img] + files + ["::/images/"], check=True)
    return img


def shots(folder):
    return sorted(f for f in os.listdir(folder) if f.startswith("panel0-") and f.endswith(".png"))


def render(ostrel, name, panel, marker, drive, work):
    """Runs one example; returns (picture or None, what went wrong)."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    shot_dir = os.path.join(folder, "shots")
    os.makedirs(shot_dir)
    # A terminal for the output: the program's lines arrive as they are
    # printed (a pipe would hold them until the program ends).
    master, slave = pty.openpty()
    proc = subprocess.Popen([ostrel, "run", "--fat", drive, "--panel", panel, "--screenshots", shot_dir,
                             os.path.join(ROOT, "examples", name + ".py")],
                            stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, cwd=folder)
    os.close(slave)
    output = b""
    try:
        deadline = time.monotonic() + MARKER_TIMEOUT
        while marker.encode() not in output:
            if time.monotonic() > deadline:
                return None, "no %r within %d s; output: %s" % (marker, MARKER_TIMEOUT, output.decode()[-500:])
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    proc.wait()
                    return None, "ended (status %s) before %r: %s" % (proc.returncode, marker,
                                                                     output.decode()[-500:])
                output += chunk
        seen, quiet_since = shots(shot_dir), time.monotonic()
        while time.monotonic() - quiet_since < SETTLE:
            time.sleep(0.05)
            now = shots(shot_dir)
            if now != seen:
                seen, quiet_since = now, time.monotonic()
        if not seen:
            return None, "no screenshot"
        with Image.open(os.path.join(shot_dir, seen[-1])) as im:
            return im.convert("RGB"), None
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGKILL)
        proc.wait()
        os.close(master)


def difference_picture(got, want):
    """White where the pictures agree, the difference (boosted) elsewhere."""
    diff = ImageChops.difference(got, want)
    mask = diff.convert("L").point(lambda v: 255 if v else 0)
    out = Image.new("RGB", got.size, (255, 255, 255))
    out.paste(ImageChops.invert(diff.point(lambda v: min(255, 64 + 3 * v) if v else 0)), mask=mask)
    return out


def render_all(ostrel, names, work):
    drive = volume(work)
    results = {}
    table = dict((n, (p, m)) for n, p, m in EXAMPLES)

    def one(name):
        panel, marker = table[name]
        results[name] = render(ostrel, name, panel, marker, drive, work)

    threads = [threading.Thread(target=one, args=(n,)) for n in names]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def selected(only):
    names = [n for n, _, _ in EXAMPLES]
    if only:
        wanted = only.split(",")
        unknown = [n for n in wanted if n not in names]
        if unknown:
            sys.exit("make-gallery: no example %s" % ", ".join(unknown))
        names = [n for n in names if n in wanted]
    return names


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--ostrel", default=os.path.join(ROOT, "build", "ostrel"))
    ap.add_argument("--check", action="store_true", help="compare with docs/gallery instead of writing")
    ap.add_argument("--out", help="where --check writes the pictures of a mismatch")
    ap.add_argument("--only", help="comma-separated example names")
    args = ap.parse_args()
    if args.check and not args.out:
        ap.error("--check needs --out DIR")
    names = selected(args.only)
    work = tempfile.mkdtemp(prefix="ostrel-gallery-")
    failed = []
    try:
        results = render_all(args.ostrel, names, work)
        for name in names:
            picture, problem = results[name]
            if picture is None:
                failed.append("%s: %s" % (name, problem))
                continue
            path = os.path.join(GALLERY, name + ".png")
            if not args.check:
                os.makedirs(GALLERY, exist_ok=True)
                picture.save(path, optimize=True)
                print("%-16s %dx%d  %s" % (name, picture.width, picture.height, os.path.relpath(path, ROOT)))
                continue
            if not os.path.exists(path):
                failed.append("%s: no %s" % (name, os.path.relpath(path, ROOT)))
                continue
            with Image.open(path) as im:
                want = im.convert("RGB")
            if want.size == picture.size and ImageChops.difference(picture, want).getbbox() is None:
                print("%-16s same as %s" % (name, os.path.relpath(path, ROOT)))
                continue
            os.makedirs(args.out, exist_ok=True)
            picture.save(os.path.join(args.out, name + "-got.png"))
            want.save(os.path.join(args.out, name + "-want.png"))
            if want.size == picture.size:
                difference_picture(picture, want).save(os.path.join(args.out, name + "-diff.png"))
                count = sum(1 for p in ImageChops.difference(picture, want).getdata() if max(p))
                failed.append("%s: %d pixels differ (pictures in %s)" % (name, count, args.out))
            else:
                failed.append("%s: %dx%d, want %dx%d (pictures in %s)" % (name, picture.width, picture.height,
                                                                          want.width, want.height, args.out))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for line in failed:
        print("FAILED " + line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
