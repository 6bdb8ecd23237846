#!/usr/bin/python3
"""Draws the image files the display examples read (examples/images/),
with Pillow, from nothing but this script:

    tools/make-example-images.py [--out DIR]

  sunset.bmp   120x120, 8 bits a pixel with a 32-colour table (OnDiskBitmap)
  photo.jpg    240x240 baseline JPEG, 4:2:0, quality 80 (jpegio)
  spinner.gif  96x96, 12 frames of 80 ms, looping (gifio)

The pictures are drawn from fixed formulas, so a rerun with the same
Pillow gives the same files. tools/make-gallery.py and the image
measurements (tools/image-bench.py) use the same drawing functions.
"""
import argparse
import math
import os

from PIL import Image, ImageDraw, ImageFilter

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def sunset(size=120):
    """A sky fading from violet to orange, a sun, two mountain ranges and
    their reflection in a lake."""
    im = Image.new("RGB", (size, size))
    px = im.load()
    horizon = size * 62 // 100
    for y in range(horizon):
        t = y / horizon
        r = int(60 + 195 * t)
        g = int(30 + 120 * t * t)
        b = int(120 - 60 * t)
        for x in range(size):
            px[x, y] = (r, g, b)
    d = ImageDraw.Draw(im)
    s = size / 120
    d.ellipse((70 * s, 40 * s, 100 * s, 70 * s), fill=(255, 220, 120))
    d.polygon([(0, horizon), (0, 55 * s), (25 * s, 40 * s), (45 * s, 58 * s), (60 * s, 50 * s),
               (80 * s, horizon)], fill=(70, 40, 90))
    d.polygon([(40 * s, horizon), (75 * s, 60 * s), (95 * s, 68 * s), (120 * s, 52 * s), (120 * s, horizon)],
              fill=(40, 25, 60))
    sky = im.crop((0, 0, size, horizon)).transpose(Image.Transpose.FLIP_TOP_BOTTOM)
    lake = sky.resize((size, size - horizon)).point(lambda v: v * 3 // 5)
    im.paste(lake, (0, horizon))
    for y in range(horizon + 3, size, 5):
        d.line((10 * s + (y * 7) % 40, y, 40 * s + (y * 13) % 60, y), fill=(200, 140, 90))
    return im.quantize(colors=32, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)


def photo(size=240):
    """Something with the texture of a photograph: soft gradients, round
    shapes, fine detail and a blur, so the JPEG has work in every block."""
    im = Image.new("RGB", (size, size))
    px = im.load()
    for y in range(size):
        for x in range(size):
            u, v = x / size, y / size
            r = int(128 + 100 * math.sin(6.0 * u + 2.0 * v))
            g = int(128 + 90 * math.sin(4.0 * v - 3.0 * u + 1.0))
            b = int(140 + 80 * math.cos(5.0 * (u * u + v * v)))
            px[x, y] = (r, g, b)
    d = ImageDraw.Draw(im)
    s = size / 240
    for i in range(9):
        cx, cy = (30 + 23 * i) * s, (60 + 50 * math.sin(i)) * s
        rad = (14 + 3 * (i % 4)) * s
        d.ellipse((cx - rad, cy - rad, cx + rad, cy + rad), fill=(250 - 20 * i, 40 + 22 * i, 90 + 15 * (i % 3)))
    for k in range(0, size, 6):
        d.line((0, size * 0.7 + k * 0.2, size, size * 0.6 + k * 0.45), fill=(30 + k // 2, 80, 40 + k // 3))
    d.rectangle((140 * s, 150 * s, 220 * s, 225 * s), outline=(255, 255, 255), width=max(1, int(3 * s)))
    d.text((150 * s, 160 * s), "JPEG", fill=(255, 255, 255))
    return im.filter(ImageFilter.GaussianBlur(0.6))


def spinner_frames(size=96, count=12):
    """A ring of dots of which one is lit, turning one step a frame, over a
    dark blue background with a grey bar that fills up."""
    frames = []
    for f in range(count):
        im = Image.new("RGB", (size, size), (10, 20, 60))
        d = ImageDraw.Draw(im)
        c = size / 2
        for i in range(count):
            a = 2 * math.pi * i / count - math.pi / 2
            x, y = c + size * 0.33 * math.cos(a), c + size * 0.33 * math.sin(a)
            age = (f - i) % count
            level = 255 - min(age, 6) * 36
            rad = size * (0.085 if age == 0 else 0.06)
            d.ellipse((x - rad, y - rad, x + rad, y + rad), fill=(level, level // 2 + 60, 40))
        d.rectangle((size * 0.2, size * 0.9, size * 0.8, size * 0.95), fill=(60, 60, 70))
        d.rectangle((size * 0.2, size * 0.9, size * (0.2 + 0.6 * (f + 1) / count), size * 0.95),
                    fill=(220, 220, 230))
        frames.append(im.quantize(colors=32, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE))
    return frames


def save_jpeg(im, path, quality=80):
    im.save(path, "JPEG", quality=quality, subsampling=2, optimize=False, progressive=False)


def save_gif(frames, path, duration=80):
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=duration, loop=0,
                   optimize=False, disposal=1)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", default=os.path.join(ROOT, "examples", "images"))
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    sunset().save(os.path.join(args.out, "sunset.bmp"))
    save_jpeg(photo(), os.path.join(args.out, "photo.jpg"))
    save_gif(spinner_frames(), os.path.join(args.out, "spinner.gif"))
    for name in ("sunset.bmp", "photo.jpg", "spinner.gif"):
        print("%-12s %6d bytes" % (name, os.path.getsize(os.path.join(args.out, name))))


if __name__ == "__main__":
    main()
