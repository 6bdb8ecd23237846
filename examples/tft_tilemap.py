# A tile-map scene on a 240x240 ST7789 colour TFT on the SPI bus.
#
# One small tile sheet (six 16x16 tiles drawn here in code) and a 15x15
# TileGrid that picks a tile for every cell: the map costs 225 bytes, the
# sheet 1.5 KiB, however large the scene. A second grid over the same
# sheet, in a scaled group, draws a big sun with transparent corners.
#
# Wiring: SCK/MOSI of board.SPI(), chip select D9, data/command D10.
# On the simulated board (rotate=180: the module is mounted the way these
# start-up commands, which mirror both axes, expect):
#   ostrel run --panel st7789,rotate=180 examples/tft_tilemap.py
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

SKY, CLOUD, GRASS, EARTH, WATER, BRICK = range(6)
T = 16
palette = displayio.Palette(10)
for i, colour in enumerate((0x6EC6FF, 0xFFFFFF, 0x4CAF50, 0x8D6E63, 0x1E88E5, 0xB7472A,
                            0x2E7D32, 0x5D4037, 0x90CAF9, 0xFFD54F)):
    palette[i] = colour

# The tile sheet: six tiles side by side, each drawn pixel by pixel.
sheet = displayio.Bitmap(6 * T, T, len(palette))


def draw_tile(index, pixel):
    for y in range(T):
        for x in range(T):
            sheet[index * T + x, y] = pixel(x, y)


draw_tile(SKY, lambda x, y: 0)
draw_tile(CLOUD, lambda x, y: 1 if (x - 8) ** 2 + 2 * (y - 10) ** 2 < 60 or (x - 5) ** 2 + (y - 7) ** 2 < 14 else 0)
draw_tile(GRASS, lambda x, y: 2 if y > 3 else (6 if (x + y) % 3 == 0 else 0))
draw_tile(EARTH, lambda x, y: 7 if (x * 7 + y * 5) % 11 == 0 else 3)
draw_tile(WATER, lambda x, y: 8 if (x + 2 * (y % 4)) % 8 == 0 else 4)
draw_tile(BRICK, lambda x, y: 1 if y % 8 == 7 or (x + (8 if y >= 8 else 0)) % 16 == 15 else 5)

ROWS = (
    "sssssssssssssss",
    "sscssssssssssss",
    "sssssssscssssss",
    "sssssssssssssss",
    "sssssssssssssss",
    "sssssbsbsbsssss",
    "sssssbbbbbsssss",
    "sssssbbsbbsssss",
    "sssssbbbbbsssss",
    "gggggggggggwwww",
    "eeeeeeeeeeewwww",
    "eeeeeeeeeeeewww",
    "eeeeeeeeeeeeeww",
    "eeeeeeeeeeeeeee",
    "eeeeeeeeeeeeeee",
)
TILES = {"s": SKY, "c": CLOUD, "g": GRASS, "e": EARTH, "w": WATER, "b": BRICK}

world = displayio.TileGrid(sheet, pixel_shader=palette, width=15, height=15, tile_width=T, tile_height=T)
for row, line in enumerate(ROWS):
    for col, name in enumerate(line):
        world[col, row] = TILES[name]

# The sun: a 12x12 bitmap of palette index 9 with a transparent index 0,
# shown three times as large in its own group.
sun_palette = displayio.Palette(2)
sun_palette[0] = 0x000000
sun_palette[1] = 0xFFD54F
sun_palette.make_transparent(0)
sun_bitmap = displayio.Bitmap(12, 12, 2)
for y in range(12):
    for x in range(12):
        sun_bitmap[x, y] = 1 if (2 * x - 11) ** 2 + (2 * y - 11) ** 2 <= 144 else 0
sun = displayio.Group(scale=3, x=170, y=14)
sun.append(displayio.TileGrid(sun_bitmap, pixel_shader=sun_palette))

scene = displayio.Group()
scene.append(world)
scene.append(sun)
display.root_group = scene
display.refresh()
print("tile map shown")
while True:
    time.sleep(1)
