# The SPI bus with a 25LC010A EEPROM selected by D10 (spi_devices.args),
# through SPIDevice as a driver uses it, and the bus's rules.
import time

import board
import busio
import digitalio
from tamsel_bus_device.spi_device import SPIDevice

spi = board.SPI()
print(spi is board.SPI(), spi is board.SPI0(), type(spi) is busio.SPI)


def attempt(what, fn):
    try:
        print(what, "->", fn())
    except Exception as exc:
        print(what, "->", type(exc).__name__, exc)


for what, fn in [
    ("configure unlocked", lambda: spi.configure()),
    ("write unlocked", lambda: spi.write(b"x")),
    ("frequency unlocked", lambda: spi.frequency),
    ("busio.SPI(pins)", lambda: busio.SPI(board.SCK, board.MOSI, board.MISO)),
    ("busio.SPI(no data pins)", lambda: busio.SPI(board.SCK)),
    ("busio.SPI(int)", lambda: busio.SPI(18)),
]:
    attempt(what, fn)

print("try_lock", spi.try_lock())
print("frequency", spi.frequency)
spi.configure(baudrate=4000000, polarity=1, phase=1)
print("frequency", spi.frequency)
spi.configure(baudrate=4000000, polarity=1, phase=1)
spi.configure(baudrate=1000000)
print("frequency", spi.frequency)
for what, fn in [
    ("bits=7", lambda: spi.configure(bits=7)),
    ("polarity=2", lambda: spi.configure(polarity=2)),
    ("phase=-1", lambda: spi.configure(phase=-1)),
    ("empty write", lambda: spi.write(b"")),
    ("empty readinto", lambda: spi.readinto(bytearray(0))),
    ("unequal write_readinto", lambda: spi.write_readinto(b"ab", bytearray(3))),
    ("write_value=256", lambda: spi.readinto(bytearray(1), write_value=256)),
]:
    attempt(what, fn)
# Nothing selected: MISO floats high.
b = bytearray(3)
spi.readinto(b)
print("floating", b.hex())
spi.unlock()

cs = digitalio.DigitalInOut(board.D10)
attempt("chip_select=5", lambda: SPIDevice(spi, 5))
dev = SPIDevice(spi, cs, baudrate=2000000)
print("cs idle high", cs.direction, cs.value)


def command(out, n_in=0):
    with dev as bus:
        bus.write(bytes(out))
        r = bytearray(n_in)
        if n_in:
            bus.readinto(r)
    return bytes(r)


def status():
    return command([0x05], 1)[0]


def wait_ready():
    t = time.monotonic()
    while status() & 1:
        if time.monotonic() - t > 1:
            raise RuntimeError("stays busy")


print("status", hex(status()))
# Without the write latch a write does nothing.
command([0x02, 0x00, 1, 2, 3])
wait_ready()
print("unlatched", command([0x03, 0x00], 3).hex())
command([0x06])
print("latched status", hex(status()))
command([0x02, 0x00] + list(b"spi eeprom"))
print("busy status", hex(status() & 1))
wait_ready()
print("latch reset", hex(status()))
print("read", command([0x03, 0x00], 10))
# A page write wraps inside its 16 bytes.
command([0x06])
command([0x02, 0x1E] + list(b"ABCD"))
wait_ready()
print("wrapped", command([0x03, 0x10], 3), command([0x03, 0x1E], 2))
# Block protection of the upper quarter.
command([0x06])
command([0x01, 0x04])
wait_ready()
command([0x06])
command([0x02, 0x60, 0x55])
wait_ready()
print("protected", command([0x03, 0x60], 1).hex(), hex(status()))
# write_readinto and readinto with a write value through the same device.
with dev as bus:
    out = bytearray([0x03, 0x00, 0, 0])
    into = bytearray(4)
    bus.write_readinto(out, into)
    print("write_readinto", into[2:])
    print("frequency in use", bus.frequency)
with dev as bus:
    r = bytearray(2)
    bus.readinto(r, write_value=0x05)
    print("readinto write_value", r.hex())
print("lock free", spi.try_lock())
spi.unlock()
