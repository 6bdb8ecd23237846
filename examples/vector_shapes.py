# Shapes on a 240x240 ST7789 TFT, through vectorio.
#
# Circle, Rectangle and Polygon are computed per pixel when the display
# draws them: they need no bitmap, and moving one redraws only the area
# it left and the area it now covers. Each takes a colour index into its
# pixel shader (a Palette here).
#
# Wiring: SCK/MOSI of board.SPI(), chip select D9, data/command D10.
# On the simulated board:
#   ostrel run --panel st7789,rotate=180 examples/vector_shapes.py
import board
import busdisplay
import displayio
import fourwire
import math
import time
import vectorio

# The ST7789's start-up commands as the common drivers send them. Each
# record: command, length of the data (bit 7 set: a delay byte follows),
# the data, the delay in ms (255 means 500 ms).
INIT_SEQUENCE = (
    b"\x01\x80\x96"  # SWRESET, then wait 150 ms
    b"\x11\x80\xff"  # SLPOUT (leave sleep), wait 500 ms
    b"\x3a\x81\x55\x0a"  # COLMOD: 16 bits a pixel, wait 10 ms
    b"\x36\x01\x08"  # MADCTL: BGR order for now
    b"\x21\x80\x0a"  # INVON: IPS glass shows true colours inverted
    b"\x13\x80\x0a"  # NORON: normal display mode
    b"\x36\x01\xc0"  # MADCTL: rows and columns mirrored, RGB
    b"\x29\x80\xff"  # DISPON, wait 500 ms
)

displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D10, chip_select=board.D9, baudrate=24000000)
# The controller's RAM is 240x320; with rows mirrored the 240 visible rows
# are RAM rows 80..319, hence rowstart=80.
display = busdisplay.BusDisplay(bus, INIT_SEQUENCE, width=240, height=240, rowstart=80)

palette = displayio.Palette(8)
for i, colour in enumerate((0x101830, 0xF4511E, 0xFFB300, 0x43A047, 0x1E88E5, 0x8E24AA, 0xFFFFFF, 0x37474F)):
    palette[i] = colour

screen = displayio.Group()
screen.append(vectorio.Rectangle(pixel_shader=palette, width=240, height=240, color_index=0))

# A row of rounded bars: a rectangle with a circle at each end.
for i, (length, colour) in enumerate(((150, 1), (110, 2), (180, 3), (80, 4))):
    y = 24 + 26 * i
    screen.append(vectorio.Rectangle(pixel_shader=palette, width=length, height=17, x=30, y=y,
                                     color_index=colour))
    screen.append(vectorio.Circle(pixel_shader=palette, radius=8, x=30, y=y + 8, color_index=colour))
    screen.append(vectorio.Circle(pixel_shader=palette, radius=8, x=30 + length, y=y + 8, color_index=colour))


def star(cx, cy, outer, inner, points=5):
    corners = []
    for k in range(2 * points):
        r = outer if k % 2 == 0 else inner
        a = math.pi * k / points - math.pi / 2
        corners.append((int(cx + r * math.cos(a)), int(cy + r * math.sin(a))))
    return corners


screen.append(vectorio.Polygon(pixel_shader=palette, points=star(0, 0, 44, 18), x=70, y=180, color_index=2))
screen.append(vectorio.Polygon(pixel_shader=palette, points=[(0, 0), (70, 0), (35, -60)], x=120, y=220,
                               color_index=5))
ring = vectorio.Circle(pixel_shader=palette, radius=30, x=200, y=180, color_index=6)
hole = vectorio.Circle(pixel_shader=palette, radius=18, x=200, y=180, color_index=0)
screen.append(ring)
screen.append(hole)
screen.append(vectorio.Polygon(pixel_shader=palette, points=[(0, 0), (24, 0), (24, 6), (0, 6)], x=188, y=177,
                               color_index=7))

display.root_group = screen
display.refresh()
print("shapes shown")
while True:
    time.sleep(1)
