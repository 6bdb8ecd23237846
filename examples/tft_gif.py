# An animated GIF on a 240x240 ST7789 TFT, through gifio.
#
# OnDiskGif decodes one frame at a time from the file into its own
# 16-bit bitmap (byte-swapped RGB565), so a long animation needs memory
# for one canvas only. next_frame() returns how long the frame should
# stay. The spinner plays twice round, then keeps its last frame.
#
# Needs /images/spinner.gif on the drive (examples/images/spinner.gif).
# Wiring: SCK/MOSI of board.SPI(), chip select D9, data/command D10.
import board
import busdisplay
import displayio
import fourwire
import gifio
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

gif = gifio.OnDiskGif("/images/spinner.gif")
print("spinner.gif: %dx%d, %d frames, %.2f s" % (gif.width, gif.height, gif.frame_count, gif.duration))
shader = displayio.ColorConverter(input_colorspace=displayio.Colorspace.RGB565_SWAPPED)
screen = displayio.Group(scale=2, x=(240 - 2 * gif.width) // 2, y=(240 - 2 * gif.height) // 2)
screen.append(displayio.TileGrid(gif.bitmap, pixel_shader=shader))
display.root_group = screen

for _ in range(2 * gif.frame_count):
    start = time.monotonic()
    delay = gif.next_frame()
    display.refresh()
    time.sleep(max(0, delay - (time.monotonic() - start)))
print("GIF played")
while True:
    time.sleep(1)
