# bitmaptools drawing, copying, rotation, blending and dithering against an
# independent model: scenario.py holds the operations; ops.exp is what
# bitmaptools_model.py (plain Python, run on CPython) prints for them.
import bitmaptools
import displayio
import scenario

scenario.run(bitmaptools, displayio.Bitmap, displayio.Colorspace, lambda x: x)
