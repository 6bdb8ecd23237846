# Instructions per pixel of bitmaptools.rotozoom on the emulated Cortex-M0:
# run with tools/arm-run as is and with CALLS = 0; the difference of the
# two instruction counts over CALLS * 240 * 240 is the cost of one
# destination pixel (a quarter turn at scale 1 covers the whole
# destination).
import bitmaptools
import displayio

CALLS = 2
src = displayio.Bitmap(240, 240, 256)
dst = displayio.Bitmap(240, 240, 256)
for y in range(0, 240, 8):
    bitmaptools.fill_region(src, 0, y, 240, y + 4, y & 255)
for i in range(CALLS):
    bitmaptools.rotozoom(dst, src, angle=1.5707963)
print(dst[0, 0], dst[239, 239], dst[120, 17])
