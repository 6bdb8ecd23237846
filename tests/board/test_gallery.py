"""The display examples against their gallery pictures, and the pictures
against Pillow.

Every example of examples/ is run again on its simulated panel
(tools/make-gallery.py --check) and must give exactly the checked-in
docs/gallery picture; a mismatch leaves NAME-got.png, NAME-want.png and
NAME-diff.png in a folder named in the failure. The pictures of the image
examples are then compared with what Pillow reads from the same files,
turned into the panel's colours (RGB565 stored in 6-bit channels)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image, ImageChops

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OSTREL = os.environ.get("OSTREL", os.path.join(ROOT, "build", "ostrel"))
GALLERY = os.path.join(ROOT, "docs", "gallery")
IMAGES = os.path.join(ROOT, "examples", "images")


def on_tft(im):
    """A picture as the ST7789 shows it: 5-6-5 bits sent, each channel
    kept in 6 bits, the PNG repeating the top bits."""
    def five(v):
        v >>= 3
        six = (v << 1) | (v >> 4)
        return (six << 2) | (six >> 4)

    def six(v):
        v >>= 2
        return (v << 2) | (v >> 4)

    r, g, b = im.convert("RGB").split()
    return Image.merge("RGB", (r.point(five), g.point(six), b.point(five)))


def gallery(name):
    with Image.open(os.path.join(GALLERY, name + ".png")) as im:
        return im.convert("RGB")


class Gallery(unittest.TestCase):
    def test_examples_render_their_pictures(self):
        out = tempfile.mkdtemp(prefix="ostrel-gallery-check-")
        r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make-gallery.py"), "--check",
                            "--ostrel", OSTREL, "--out", out], capture_output=True, text=True, timeout=280)
        if r.returncode == 0:
            shutil.rmtree(out, ignore_errors=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def assert_same(self, got, want, name):
        diff = ImageChops.difference(got, want)
        if diff.getbbox() is not None:
            folder = tempfile.mkdtemp(prefix="ostrel-gallery-peer-")
            got.save(os.path.join(folder, name + "-got.png"))
            want.save(os.path.join(folder, name + "-want.png"))
            diff.save(os.path.join(folder, name + "-diff.png"))
            self.fail("%s differs from Pillow's reading in %s; pictures in %s" % (name, diff.getbbox(), folder))

    def test_bmp_as_pillow_reads_it(self):
        # Scaled twice by the example's group, centred.
        with Image.open(os.path.join(IMAGES, "sunset.bmp")) as im:
            want = on_tft(im.convert("RGB").resize((im.width * 2, im.height * 2), Image.NEAREST))
        x, y = (240 - want.width) // 2, (240 - want.height) // 2
        self.assert_same(gallery("tft_bmp").crop((x, y, x + want.width, y + want.height)), want, "tft_bmp")

    def test_gif_last_frame_as_pillow_composes_it(self):
        with Image.open(os.path.join(IMAGES, "spinner.gif")) as im:
            im.seek(im.n_frames - 1)
            want = on_tft(im.convert("RGB").resize((im.width * 2, im.height * 2), Image.NEAREST))
        x, y = (240 - want.width) // 2, (240 - want.height) // 2
        self.assert_same(gallery("tft_gif").crop((x, y, x + want.width, y + want.height)), want, "tft_gif")

    def test_jpeg_close_to_pillow(self):
        # Decoders differ in their rounding and chroma upsampling: most
        # pixels agree within a few steps, a few on sharp colour edges more.
        with Image.open(os.path.join(IMAGES, "photo.jpg")) as im:
            want = on_tft(im)
            thumb_want = on_tft(im.reduce(4))
        got = gallery("tft_jpeg")
        tx, ty = 8, 240 - 8 - (thumb_want.height + 4)
        # The quarter-scale thumbnail is made from the DCT blocks, Pillow's
        # from pixel averages: looser there. A picture shifted by one pixel
        # fails both (mean errors of 14 and more).
        thumb = got.crop((tx + 2, ty + 2, tx + 2 + thumb_want.width, ty + 2 + thumb_want.height))
        for name, g, w, within, share, mean_limit in (
                ("photo", got.crop((0, 0, 240, ty)), want.crop((0, 0, 240, ty)), 16, 0.97, 4),
                ("thumbnail", thumb, thumb_want, 32, 0.95, 10)):
            errors = [max(p) for p in ImageChops.difference(g, w).getdata()]
            close = sum(1 for e in errors if e <= within) / len(errors)
            mean = sum(errors) / len(errors)
            self.assertGreater(close, share, "%s: %.3f of the pixels within %d" % (name, close, within))
            self.assertLess(mean, mean_limit, "%s: mean largest channel error %.2f" % (name, mean))
        # The frame around the thumbnail is white.
        self.assertEqual(got.getpixel((tx, ty)), (255, 255, 255))
        self.assertEqual(got.getpixel((tx + thumb_want.width + 3, ty + thumb_want.height + 3)), (255, 255, 255))


if __name__ == "__main__":
    unittest.main()
