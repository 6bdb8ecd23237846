# A JPEG photograph on a 240x240 ST7789 TFT, through jpegio.
#
# JpegDecoder decodes into a 16-bit Bitmap of byte-swapped RGB565 values,
# which a ColorConverter shows. The same file decoded at 1/4 scale makes
# the framed thumbnail in the corner (scale=2: each side divided by 4).
#
# Needs /images/photo.jpg on the drive (examples/images/photo.jpg).
# Wiring: SCK/MOSI of board.SPI(), chip select D9, data/command D10.
import board
import busdisplay
import displayio
import fourwire
import jpegio
import time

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

decoder = jpegio.JpegDecoder()
width, height = decoder.open("/images/photo.jpg")
photo = displayio.Bitmap(width, height, 65536)
decoder.decode(photo)
shader = displayio.ColorConverter(input_colorspace=displayio.Colorspace.RGB565_SWAPPED)

decoder.open("/images/photo.jpg")
thumbnail = displayio.Bitmap(width // 4 + 4, height // 4 + 4, 65536)
thumbnail.fill(0xFFFF)  # white: the frame
decoder.decode(thumbnail, scale=2, x=2, y=2)

screen = displayio.Group()
screen.append(displayio.TileGrid(photo, pixel_shader=shader))
screen.append(displayio.TileGrid(thumbnail, pixel_shader=shader, x=8, y=240 - 8 - thumbnail.height))
display.root_group = screen
display.refresh()
print("JPEG shown: %dx%d" % (width, height))
while True:
    time.sleep(1)
