# The display and bus slots, and what the display classes refuse: each
# case prints the exception's type (or the result).
import time

import board
import busdisplay
import displayio
import epaperdisplay
import fourwire
import i2cdisplaybus


def attempt(what, fn):
    try:
        r = fn()
        print(what, "->", r)
    except Exception as exc:
        print(what, "->", type(exc).__name__)


INIT = b"\x01\x80\x05\x11\x80\x05\x29\x00"
spi = board.SPI()
displayio.release_displays()

for what, fn in [
    ("spi_bus not SPI", lambda: fourwire.FourWire(5)),
    ("polarity 2", lambda: fourwire.FourWire(spi, polarity=2)),
    ("phase -1", lambda: fourwire.FourWire(spi, phase=-1)),
    ("baudrate 0", lambda: fourwire.FourWire(spi, baudrate=0)),
    ("command not a pin", lambda: fourwire.FourWire(spi, command="D9")),
    ("i2c no device", lambda: i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C)),
    ("i2c address 200", lambda: i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=200)),
]:
    attempt(what, fn)

bus = fourwire.FourWire(spi, command=board.D10, chip_select=board.D9)
attempt("second bus", lambda: fourwire.FourWire(spi))
attempt("reset without pin", lambda: bus.reset())
attempt("send command 256", lambda: bus.send(256, b""))


def display(**kw):
    args = dict(width=64, height=32, auto_refresh=False)
    args.update(kw)
    return busdisplay.BusDisplay(bus, INIT, **args)


for what, fn in [
    ("bus of another type", lambda: busdisplay.BusDisplay(object(), INIT, width=8, height=8)),
    ("rotation 45", lambda: display(rotation=45)),
    ("SH1107 with 16 bits", lambda: display(SH1107_addressing=True)),
    ("color_depth 3", lambda: display(color_depth=3)),
    ("width 0", lambda: display(width=0)),
    ("native_frames_per_second 0", lambda: display(native_frames_per_second=0)),
    ("brightness 1.5", lambda: display(brightness=1.5)),
    ("truncated init sequence", lambda: busdisplay.BusDisplay(bus, b"\x01\x05\x00", width=8, height=8)),
]:
    attempt(what, fn)

d = display(rotation=270)
print("size", d.width, d.height, d.rotation, d.bus is bus, d.auto_refresh)
attempt("second display", lambda: display())
attempt("brightness read", lambda: d.brightness)


def set_attr(name, value):
    setattr(d, name, value)
    return getattr(d, name)


attempt("brightness set", lambda: set_attr("brightness", 0.5))
attempt("brightness 2", lambda: set_attr("brightness", 2))
attempt("rotation 100", lambda: set_attr("rotation", 100))
attempt("rotation 0", lambda: (set_attr("rotation", 0), d.width, d.height))
attempt("root_group 5", lambda: set_attr("root_group", 5))
outer = displayio.Group()
inner = displayio.Group()
outer.append(inner)
attempt("root_group in a group", lambda: set_attr("root_group", inner))
attempt("root_group outer", lambda: set_attr("root_group", outer) is outer)
attempt("root_group again", lambda: set_attr("root_group", outer) is outer)
attempt("root_group None", lambda: set_attr("root_group", None))
# 32 pixels a row now: 64 bytes.
attempt("fill_row small buffer", lambda: len(d.fill_row(0, bytearray(63))))
attempt("fill_row", lambda: len(d.fill_row(0, bytearray(64))))
attempt("fill_row y 64", lambda: d.fill_row(64, bytearray(64)))

# Frame pacing of manual refreshes.
d.root_group = outer
print("first refresh", d.refresh())
t0 = time.monotonic()
print("on time", d.refresh(target_frames_per_second=10), time.monotonic() - t0 >= 0.05)
time.sleep(0.25)
print("behind", d.refresh(target_frames_per_second=10))
time.sleep(0.25)
attempt("below minimum", lambda: d.refresh(target_frames_per_second=10, minimum_frames_per_second=5))
d.auto_refresh = True
print("auto", d.auto_refresh, d.refresh())
displayio.release_displays()
print("released")

# E-paper.
bus = fourwire.FourWire(spi, command=board.D10, chip_select=board.D4)
START = b"\x12\x80\x01\x01\x03\xc7\x00\x00"
STOP = b"\x10\x01\x01"


def epaper(**kw):
    args = dict(width=200, height=200, ram_width=200, ram_height=200, write_black_ram_command=0x24,
                refresh_display_command=0x20, refresh_time=0.1, seconds_per_frame=180)
    args.update(kw)
    return epaperdisplay.EPaperDisplay(bus, START, STOP, **args)


for what, fn in [
    ("refresh command str", lambda: epaper(refresh_display_command="x")),
    ("start_sequence 5", lambda: epaperdisplay.EPaperDisplay(bus, 5, STOP, width=8, height=8, ram_width=8,
                                                             ram_height=8, write_black_ram_command=0x24,
                                                             refresh_display_command=0x20)),
    ("rotation 45", lambda: epaper(rotation=45)),
    ("truncated stop sequence", lambda: epaperdisplay.EPaperDisplay(
        bus, START, b"\x10\x05", width=8, height=8, ram_width=8, ram_height=8, write_black_ram_command=0x24,
        refresh_display_command=0x20)),
]:
    attempt(what, fn)

e = epaper()
attempt("show", lambda: e.show(displayio.Group()))
print("before", e.time_to_refresh, e.busy)
g = displayio.Group()
e.root_group = g
print("refresh", e.refresh())
print("busy", e.busy, round(e.time_to_refresh))
attempt("again", lambda: e.refresh())
time.sleep(0.2)
print("busy later", e.busy)
e.update_refresh_mode(START, seconds_per_frame=0)
print("after mode change", e.time_to_refresh, e.refresh())
e.rotation = 90
print("rotated", e.width, e.height, e.rotation)
displayio.release_displays()
print("released")
