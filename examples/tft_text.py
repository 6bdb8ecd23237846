# Text on the 1.14" 240x135 ST7789 module with the built-in 6x12 font.
#
# terminalio.Terminal writes text into a TileGrid whose tiles are the
# glyphs of the font's bitmap: every character cell is one tile, and the
# grid's palette gives the colours. A Group with scale=2 makes big text
# from the same glyphs.
#
# Wiring: SCK/MOSI of board.SPI(), chip select D9, data/command D10.
# On the simulated board:
#   ostrel run --panel st7789,size=135x240,rotate=270 examples/tft_text.py
import board
import busdisplay
import displayio
import fourwire
import terminalio
import time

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
# The 135x240 glass sits in the middle of the controller's 240x320 RAM;
# rotation=270 turns the picture to landscape.
display = busdisplay.BusDisplay(bus, INIT_SEQUENCE, width=240, height=135, colstart=53, rowstart=40,
                                rotation=270)

font = terminalio.FONT
glyph_w, glyph_h = font.get_bounding_box()


def text_area(columns, rows, colour, background, scale=1, x=0, y=0):
    """A group showing a grid of columns x rows characters, and the
    terminal that writes into it."""
    palette = displayio.Palette(2)
    palette[0] = background
    palette[1] = colour
    grid = displayio.TileGrid(font.bitmap, pixel_shader=palette, width=columns, height=rows,
                              tile_width=glyph_w, tile_height=glyph_h)
    group = displayio.Group(scale=scale, x=x, y=y)
    group.append(grid)
    return group, terminalio.Terminal(grid, font)


screen = displayio.Group()
title, title_text = text_area(20, 1, 0xFFFFFF, 0x1565C0, scale=2)
body, body_text = text_area(38, 8, 0x80FF80, 0x102010, x=6, y=26)
footer, footer_text = text_area(40, 1, 0x000000, 0xFFC107, y=135 - glyph_h)
for part in (title, body, footer):
    screen.append(part)

title_text.write("  Hello, Ostrel!")
body_text.write("$ python3 --version\r\n")
body_text.write("Python 3.4.0 on Lirrow RP2040\r\n")
body_text.write(">>> [x * x for x in range(8)]\r\n")
body_text.write(str([x * x for x in range(8)]) + "\r\n")
body_text.write(">>> sum(range(1000))\r\n")
body_text.write(str(sum(range(1000))) + "\r\n")
body_text.write(">>> _")
footer_text.write(" 240x135  6x12 font  %d columns" % (240 // glyph_w))

display.root_group = screen
display.refresh()
print("text shown")
while True:
    time.sleep(1)
