# framebufferio.FramebufferDisplay over sharpdisplay.SharpMemoryFramebuffer
# on the board's SPI bus: the panel memory's layout (read through the buffer
# protocol), rendering into it, and the argument and slot rules.
import board
import displayio
import framebufferio
import sharpdisplay

displayio.release_displays()
spi = board.SPI()


def raises(fn, *args, **kw):
    try:
        fn(*args, **kw)
    except Exception as e:
        return type(e).__name__
    return "no error"


# Sharp 400 x 240: rows of 52 bytes (address, 50 pixel bytes, zero), the
# command byte first and a zero byte last; addresses bit-reversed (1 -> 0x80).
fb = sharpdisplay.SharpMemoryFramebuffer(spi, board.D5, 400, 240)
m = memoryview(fb)
print(len(m), hex(m[0]), [hex(m[1 + r * 52]) for r in (0, 1, 2, 239)], m[52], m[104], m[12481])
def store():
    m[0] = 1


print(raises(store))
print(raises(sharpdisplay.SharpMemoryFramebuffer, spi, board.D6, 10, 10))
d = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
print(d.width, d.height, d.rotation, d.framebuffer is fb, d.auto_refresh)
print(raises(framebufferio.FramebufferDisplay, fb))
print(raises(lambda: d.brightness), raises(setattr, d, "brightness", 0.5), raises(setattr, d, "brightness", 2))
print(raises(d.show), raises(d.fill_row, 0, bytearray(800)))

# Rendering: pixel (x, y) lands in row y's bytes, leftmost pixel in bit 7.
g = displayio.Group()
b = displayio.Bitmap(400, 240, 2)
p = displayio.Palette(2)
p[1] = 0xFFFFFF
g.append(displayio.TileGrid(b, pixel_shader=p))
d.root_group = g
inner = displayio.Group()
displayio.Group().append(inner)
print(raises(setattr, d, "root_group", inner), raises(setattr, d, "root_group", 5), d.root_group is g)
b[0, 0] = 1
b[9, 1] = 1
b[399, 239] = 1
print(d.refresh())
print(hex(m[2]), hex(m[52 + 2 + 1]), hex(m[239 * 52 + 2 + 49]), hex(m[0]))
# The second swap toggles the common-voltage bit back.
b[1, 0] = 1
d.refresh()
print(hex(m[0]), hex(m[2]))
# A quarter turn: the logical size swaps; logical (0, 0) is panel (399, 0).
d.rotation = 90
print(d.width, d.height, d.rotation)
b2 = displayio.Bitmap(240, 400, 2)
g2 = displayio.Group()
g2.append(displayio.TileGrid(b2, pixel_shader=p))
d.root_group = g2
b2[0, 0] = 1
d.refresh()
print(hex(m[2]), hex(m[2 + 49]))
displayio.release_displays()
print(raises(lambda: memoryview(fb)))

# JDI 176 x 176 at 4 bits a pixel: 90-byte rows, plain addresses, command
# 0x90.
fb = sharpdisplay.SharpMemoryFramebuffer(spi, board.D5, 176, 176, jdi_display=True)
m = memoryview(fb)
print(len(m), hex(m[0]), [m[1 + r * 90] for r in (0, 1, 175)], m[90], m[len(m) - 1])
print(raises(framebufferio.FramebufferDisplay, fb, rotation=45))
d = framebufferio.FramebufferDisplay(fb, rotation=180, auto_refresh=False)
print(d.width, d.height, d.rotation)
# A frame buffer deinitialised under its display: nothing to draw into, no
# error; the display lets it go at the end of the run or on release.
fb.deinit()
print(d.refresh(), raises(lambda: memoryview(fb)))
displayio.release_displays()

# Frame buffers it cannot use.
print(raises(framebufferio.FramebufferDisplay, bytearray(10)))
print(raises(sharpdisplay.SharpMemoryFramebuffer, bytearray(1), board.D5, 10, 10))
print(raises(sharpdisplay.SharpMemoryFramebuffer, spi, 5, 10, 10))
print(raises(sharpdisplay.SharpMemoryFramebuffer, spi, board.D5, 10, 256))
print(raises(sharpdisplay.SharpMemoryFramebuffer, spi, board.D5, 0, 10))
