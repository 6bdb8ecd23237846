# A 128x64 monochrome OLED (SSD1306) on the I2C bus: a frame, a sine
# wave drawn into a 1-bit bitmap, and a line of text.
#
# Wiring: SDA/SCL of board.I2C(), the module at address 0x3C.
# On the simulated board: ostrel run --panel ssd1306 examples/oled_ssd1306.py
import board
import busdisplay
import displayio
import i2cdisplaybus
import math
import terminalio
import time

# The SSD1306's start-up commands as the common drivers send them
# (command, length, data; no delays).
INIT_SEQUENCE = (
    b"\xae\x00"  # display off
    b"\x20\x01\x00"  # horizontal addressing
    b"\x81\x01\xcf"  # contrast
    b"\xa1\x00"  # segment remap: column 127 is segment 0
    b"\xa6\x00"  # normal (not inverted)
    b"\xc8\x00"  # COM scan from the bottom
    b"\xa8\x01\x3f"  # multiplex ratio 1/64
    b"\xd5\x01\x80"  # clock divide ratio
    b"\xd9\x01\xf1"  # pre-charge period
    b"\xda\x01\x12"  # COM pins: alternative configuration
    b"\xdb\x01\x40"  # VCOMH level
    b"\x8d\x01\x14"  # charge pump on
    b"\xaf\x00"  # display on
)

displayio.release_displays()
bus = i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C)
# One bit a pixel, eight rows to a byte (pages), window commands 0x21/0x22
# with one-byte bounds, every byte sent as a command.
display = busdisplay.BusDisplay(bus, INIT_SEQUENCE, width=128, height=64, color_depth=1, grayscale=True,
                                pixels_in_byte_share_row=False, set_column_command=0x21, set_row_command=0x22,
                                data_as_commands=True, brightness_command=0x81, single_byte_bounds=True)

WIDTH, HEIGHT = 128, 64
palette = displayio.Palette(2)
palette[0] = 0x000000
palette[1] = 0xFFFFFF
canvas = displayio.Bitmap(WIDTH, HEIGHT, 2)

# A frame around the glass, a dotted axis and two periods of a sine wave.
for x in range(WIDTH):
    canvas[x, 0] = canvas[x, HEIGHT - 1] = 1
for y in range(HEIGHT):
    canvas[0, y] = canvas[WIDTH - 1, y] = 1
axis = 40
for x in range(4, WIDTH - 4, 3):
    canvas[x, axis] = 1
previous = None
for x in range(4, WIDTH - 4):
    y = axis - int(18 * math.sin((x - 4) * 4 * math.pi / (WIDTH - 8)))
    if previous is not None:
        for yy in range(min(previous, y), max(previous, y) + 1):
            canvas[x, yy] = 1
    previous = y

screen = displayio.Group()
screen.append(displayio.TileGrid(canvas, pixel_shader=palette))

font = terminalio.FONT
glyph_w, glyph_h = font.get_bounding_box()
label = displayio.TileGrid(font.bitmap, pixel_shader=palette, width=20, height=1,
                           tile_width=glyph_w, tile_height=glyph_h, x=4, y=4)
terminalio.Terminal(label, font).write("sin(x) on SSD1306")
screen.append(label)

display.root_group = screen
display.refresh()
print("OLED drawn")
while True:
    time.sleep(1)
