# A BMP file from the drive on a 240x240 ST7789 TFT, through OnDiskBitmap.
#
# OnDiskBitmap reads the pixels from the file whenever the display draws
# them, so a picture needs no memory for its pixels; its pixel_shader is
# a Palette made from the file's colour table (a ColorConverter for
# true-colour files). Shown here twice as large by a scaled group.
#
# Needs /images/sunset.bmp on the drive (examples/images/sunset.bmp).
# Wiring: SCK/MOSI of board.SPI(), chip select D9, data/command D10.
import board
import busdisplay
import displayio
import fourwire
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

picture = displayio.OnDiskBitmap("/images/sunset.bmp")
print("sunset.bmp: %dx%d, %d colours" % (picture.width, picture.height, len(picture.pixel_shader)))
scale = min(240 // picture.width, 240 // picture.height)
screen = displayio.Group(scale=scale, x=(240 - scale * picture.width) // 2, y=(240 - scale * picture.height) // 2)
screen.append(displayio.TileGrid(picture, pixel_shader=picture.pixel_shader))
display.root_group = screen
display.refresh()
print("BMP shown")
while True:
    time.sleep(1)
