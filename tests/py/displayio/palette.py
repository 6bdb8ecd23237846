# Palette entries, transparency and the colour converter.
import displayio

def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)

p = displayio.Palette(4)
print(len(p), bool(p), list(p), p.dither)
p[0] = 0x123456
p[1] = (255, 0, 0)
p[2] = [1, 2, 3]
p[3] = b"\x10\x20\x30\x40"
print([hex(c) for c in p], hex(p[-1]), hex(p[-4]))
p[1] = bytearray(b"\x00\xff\x00")
print(hex(p[1]))
def put(v):
    p[0] = v
show(lambda: put(0x1000000))
show(lambda: put(-1))
show(lambda: put("red"))
show(lambda: put(b"\x01\x02"))
show(lambda: put(b"\x01\x02\x03\x04\x05"))
show(lambda: put((256, 0, 0)))
show(lambda: p[4])
show(lambda: p[-5])
show(lambda: p[0:1])
print(hex(p[0]))

print(p.is_transparent(2))
p.make_transparent(2)
print(p.is_transparent(2), p.is_transparent(1))
p.make_opaque(2)
print(p.is_transparent(2))
show(lambda: p.make_transparent(4))
show(lambda: p.make_transparent(-1))
show(lambda: p.is_transparent(1.0))
p.dither = True
print(p.dither)
show(lambda: displayio.Palette(0))
show(lambda: displayio.Palette(32768))
print(len(displayio.Palette(1000, dither=True)))

cc = displayio.ColorConverter()
print(cc.dither, hex(cc.convert(0xFF0000)), hex(cc.convert(0x00FF00)), hex(cc.convert(0x0000FF)),
      hex(cc.convert(0xFFFFFF)), hex(cc.convert(0x123456)))
cc.make_transparent(0x123456)
print(cc.convert(0x123456), hex(cc.convert(0x123457)))
show(lambda: cc.make_transparent(0x000000))
cc.make_opaque(0xABCDEF)
print(hex(cc.convert(0x123456)))
cc.make_transparent(0)
print(cc.convert(0))
show(lambda: cc.convert("x"))

CS = displayio.Colorspace
print(CS.RGB888, CS.L8, CS.BGR555_SWAPPED)
for cs, v in ((CS.RGB565, 0xFFFF), (CS.RGB565, 0xF800), (CS.RGB565_SWAPPED, 0x00F8),
              (CS.RGB555, 0x7FFF), (CS.RGB555, 0x7C00), (CS.BGR565, 0x001F), (CS.BGR555, 0x001F),
              (CS.BGR565_SWAPPED, 0x1F00), (CS.BGR555_SWAPPED, 0x1F00), (CS.RGB555_SWAPPED, 0x007C),
              (CS.L8, 0x80), (CS.L8, 0x3FF), (CS.RGB888, 0x0000FF)):
    print(cs, hex(v), hex(displayio.ColorConverter(input_colorspace=cs).convert(v)))
show(lambda: displayio.ColorConverter(input_colorspace=1))
show(lambda: displayio.ColorConverter(CS.RGB565))
print(displayio.ColorConverter(dither=True).dither)
