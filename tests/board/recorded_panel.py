"""Reads the log of the recording SPI target (--spi recorder@CS:PATH,dc=PIN)
as an RGB565 controller with a RAM window would take it: column address set
0x2A, row address set 0x2B (big-endian start and end), memory write 0x2C
(two bytes a pixel, left to right, top to bottom inside the window). A NOP
command (0x00) sent by the test program separates the refreshes."""
from PIL import Image


class Transfer:
    def __init__(self):
        self.commands = 0
        self.data = 0
        self.windows = []  # (xs, ys, xe, ye) of every memory write

    @property
    def bytes(self):
        return self.commands + self.data


def parse(path):
    with open(path) as f:
        lines = [line.split() for line in f if line.strip()]
    return lines


def decode(path, ram_width=240, ram_height=320):
    """-> (list of Transfer between markers, RAM picture after each)."""
    ram = [[(0, 0, 0)] * ram_width for _ in range(ram_height)]
    transfers = [Transfer()]
    pictures = []
    command = None
    params = []
    cols = rows = (0, 0)
    x = y = 0
    pending = []
    for tag, value in parse(path):
        if tag in "SE":
            continue
        b = int(value, 16)
        t = transfers[-1]
        if tag == "C":
            command, params, pending = b, [], []
            if b == 0x00:
                pictures.append(snapshot(ram))
                transfers.append(Transfer())
                continue
            t.commands += 1
            if b == 0x2C:
                x, y = cols[0], rows[0]
                t.windows.append((cols[0], rows[0], cols[1], rows[1]))
            continue
        t.data += 1
        if command in (0x2A, 0x2B):
            params.append(b)
            if len(params) == 4:
                window = ((params[0] << 8) | params[1], (params[2] << 8) | params[3])
                if command == 0x2A:
                    cols = window
                else:
                    rows = window
        elif command == 0x2C:
            pending.append(b)
            if len(pending) == 2:
                v = (pending[0] << 8) | pending[1]
                pending = []
                if 0 <= x < ram_width and 0 <= y < ram_height:
                    r5, g6, b5 = v >> 11, (v >> 5) & 0x3F, v & 0x1F
                    ram[y][x] = ((r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2))
                x += 1
                if x > cols[1]:
                    x = cols[0]
                    y += 1
    return transfers, pictures


def snapshot(ram):
    img = Image.new("RGB", (len(ram[0]), len(ram)))
    img.putdata([p for row in ram for p in row])
    return img


def snapshot_of(path, width, height):
    """The RAM's top-left width x height as the log leaves it (the log may
    still be growing: a partial last line is ignored)."""
    ram = decode_ram(path)
    return snapshot(ram).crop((0, 0, width, height))


def decode_ram(path, ram_width=240, ram_height=320):
    ram = [[(0, 0, 0)] * ram_width for _ in range(ram_height)]
    command = None
    params, pending = [], []
    cols = rows = (0, 0)
    x = y = 0
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 2 or parts[0] not in "CD" or len(parts[1]) != 2:
                continue
            b = int(parts[1], 16)
            if parts[0] == "C":
                command, params, pending = b, [], []
                if b == 0x2C:
                    x, y = cols[0], rows[0]
                continue
            if command in (0x2A, 0x2B):
                params.append(b)
                if len(params) == 4:
                    window = ((params[0] << 8) | params[1], (params[2] << 8) | params[3])
                    if command == 0x2A:
                        cols = window
                    else:
                        rows = window
            elif command == 0x2C:
                pending.append(b)
                if len(pending) == 2:
                    v = (pending[0] << 8) | pending[1]
                    pending = []
                    if 0 <= x < ram_width and 0 <= y < ram_height:
                        r5, g6, b5 = v >> 11, (v >> 5) & 0x3F, v & 0x1F
                        ram[y][x] = ((r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2))
                    x += 1
                    if x > cols[1]:
                        x = cols[0]
                        y += 1
    return ram
