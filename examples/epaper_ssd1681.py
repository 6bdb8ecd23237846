# A 1.54" 200x200 black, white and red e-paper panel (SSD1681) on SPI.
#
# E-paper keeps its picture without power and takes seconds to change it,
# so the program composes the whole picture first and asks for one
# refresh; the panel's BUSY line says when the update is done.
#
# Wiring: SCK/MOSI of board.SPI(), chip select D4, data/command D10,
# reset D11, BUSY D12.
# On the simulated board:
#   ostrel run --panel ssd1681,colors=bwr examples/epaper_ssd1681.py
import board
import displayio
import epaperdisplay
import fourwire
import terminalio
import time

# The SSD1681's start-up and stop commands as the common drivers send
# them (command, length: bit 7 means a delay byte follows, data, delay).
START_SEQUENCE = (
    b"\x12\x80\x14"  # soft reset, wait 20 ms
    b"\x11\x01\x03"  # data entry: x and y increase
    b"\x3c\x01\x05"  # border waveform
    b"\x2c\x01\x36"  # VCOM voltage
    b"\x03\x01\x17"  # gate voltage
    b"\x04\x03\x41\x00\x32"  # source voltages
    b"\x4e\x01\x01"  # RAM x counter
    b"\x4f\x02\x00\x00"  # RAM y counter
    b"\x01\x03\xc7\x00\x01"  # 200 gate lines (199 = 0xC7), scanned from the top (TB)
    b"\x22\x01\xf4"  # update sequence: load the waveform, show
)
STOP_SEQUENCE = b"\x10\x81\x01\x64"  # deep sleep, wait 100 ms

displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D10, chip_select=board.D4, reset=board.D11,
                        baudrate=1000000)
display = epaperdisplay.EPaperDisplay(
    # ram_height above 255: the row window takes two-byte coordinates.
    bus, START_SEQUENCE, STOP_SEQUENCE, width=200, height=200, ram_width=200, ram_height=296,
    busy_pin=board.D12, write_black_ram_command=0x24, write_color_ram_command=0x26,
    highlight_color=0xFF0000, set_column_window_command=0x44, set_row_window_command=0x45,
    set_current_column_command=0x4E, set_current_row_command=0x4F, refresh_display_command=0x20,
    address_little_endian=True)

WHITE, BLACK, RED = 0xFFFFFF, 0x000000, 0xFF0000
palette = displayio.Palette(3)
palette[0] = WHITE
palette[1] = BLACK
palette[2] = RED

# A card: a red header band, a calendar page for the date, a black rule.
card = displayio.Bitmap(200, 200, 3)
for y in range(0, 44):
    for x in range(200):
        card[x, y] = 2
for x in range(10, 190):
    card[x, 190] = 1
for y in range(60, 180):
    for x in (20, 179):
        card[x, y] = 1
for x in range(20, 180):
    card[x, 60] = card[x, 179] = 1
    card[x, 82] = 2
screen = displayio.Group()
screen.append(displayio.TileGrid(card, pixel_shader=palette))

font = terminalio.FONT
glyph_w, glyph_h = font.get_bounding_box()


def text(string, x, y, colour, background, scale):
    p = displayio.Palette(2)
    p[0] = background
    p[1] = colour
    grid = displayio.TileGrid(font.bitmap, pixel_shader=p, width=len(string) + 1, height=1,
                              tile_width=glyph_w, tile_height=glyph_h)
    terminalio.Terminal(grid, font).write(string)
    group = displayio.Group(scale=scale, x=x, y=y)
    group.append(grid)
    return group


screen.append(text("New Year", 28, 10, WHITE, RED, 3))
screen.append(text("Thursday", 28, 66, BLACK, WHITE, 2))
screen.append(text("31", 64, 86, RED, WHITE, 6))
screen.append(text("December 2026", 61, 162, BLACK, WHITE, 1))

display.root_group = screen
time.sleep(display.time_to_refresh)
display.refresh()
while display.busy:
    time.sleep(0.05)
print("e-paper updated")
while True:
    time.sleep(1)
