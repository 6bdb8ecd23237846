# The I2C bus with a 24C02 EEPROM at 0x50 and a TMP102 sensor at 0x48
# (i2c_devices.args), driven as a user's driver would, and the bus's rules.
import array
import time

import board
import busio
from tamsel_bus_device.i2c_device import I2CDevice

i2c = board.I2C()
print(i2c is board.I2C(), i2c is board.I2C1(), i2c is board.LIRROW_I2C(), i2c is board.ZEPHYR_I2C())
print(type(i2c) is busio.I2C)


def attempt(what, fn):
    try:
        print(what, "->", fn())
    except Exception as exc:
        print(what, "->", type(exc).__name__, exc)


# Without the lock nothing moves.
for what, fn in [
    ("scan", lambda: i2c.scan()),
    ("probe", lambda: i2c.probe(0x50)),
    ("writeto", lambda: i2c.writeto(0x50, b"\x00")),
    ("readfrom_into", lambda: i2c.readfrom_into(0x50, bytearray(1))),
    ("writeto_then_readfrom", lambda: i2c.writeto_then_readfrom(0x50, b"\x00", bytearray(1))),
    ("busio.I2C(pins)", lambda: busio.I2C(board.SCL, board.SDA)),
    ("busio.I2C(ints)", lambda: busio.I2C(3, 2)),
]:
    attempt(what, fn)

print("try_lock", i2c.try_lock())
print("scan", [hex(a) for a in i2c.scan()])
print("probe", i2c.probe(0x50), i2c.probe(0x51))


def settle():
    # The EEPROM's write cycle: it ignores its address until done (acknowledge
    # polling, as its data sheet suggests).
    t = time.monotonic()
    while not i2c.probe(0x50):
        if time.monotonic() - t > 1:
            raise RuntimeError("EEPROM stays busy")


def read(addr, n):
    b = bytearray(n)
    i2c.writeto_then_readfrom(0x50, bytes([addr]), b)
    return bytes(b)


# A page write programs at the stop; right after, the chip does not answer.
i2c.writeto(0x50, bytes([0x20]) + b"ABCDEFGH")
attempt("during write cycle", lambda: i2c.writeto(0x50, b"\x20"))
settle()
print(read(0x20, 8))
# More than a page wraps inside it: the tenth byte lands on the page's second.
i2c.writeto(0x50, bytes([0x30]) + b"0123456789")
settle()
print(read(0x30, 8))
# Sequential reads cross pages and wrap from the last byte to the first.
i2c.writeto(0x50, bytes([0xFE, 0x11, 0x22]))
settle()
i2c.writeto(0x50, bytes([0x00, 0x33]))
settle()
print(read(0xFE, 3).hex())
# A current-address read continues where the last one stopped.
b = bytearray(2)
i2c.readfrom_into(0x50, b)
print(b.hex(), "(erased cells read as ff)")
# Slices of other buffer types count in elements.
words = array.array("H", [0x4241, 0x4443, 0x4645])
i2c.writeto(0x50, bytes([0x40]), start=0)
settle()
i2c.writeto(0x50, bytes([0x40]) + bytes(words)[2:4])
settle()
print(read(0x40, 2))
w = array.array("H", [0, 0, 0])
i2c.writeto_then_readfrom(0x50, bytes([0x20]), w, in_start=1, in_end=-1)
print([hex(x) for x in w])

for what, fn in [
    ("nack write", lambda: i2c.writeto(0x33, b"x")),
    ("nack read", lambda: i2c.readfrom_into(0x33, bytearray(1))),
    ("empty read", lambda: i2c.readfrom_into(0x50, bytearray(0))),
    ("empty slice read", lambda: i2c.readfrom_into(0x50, bytearray(4), start=2, end=2)),
    ("empty in_buffer", lambda: i2c.writeto_then_readfrom(0x50, b"\x00", bytearray(0))),
    ("address 128", lambda: i2c.writeto(128, b"")),
    ("not a buffer", lambda: i2c.writeto(0x50, 5)),
    ("read-only in", lambda: i2c.readfrom_into(0x50, b"ab")),
]:
    attempt(what, fn)
i2c.unlock()
i2c.unlock()  # a second unlock is harmless
attempt("after unlock", lambda: i2c.scan())

# The sensor through I2CDevice, as a driver reads it.
sensor = I2CDevice(i2c, 0x48)


def register(ptr):
    r = bytearray(2)
    with sensor:
        sensor.write_then_readinto(bytes([ptr]), r)
    return r[0] << 8 | r[1]


def celsius():
    raw = register(0) >> 4
    if raw & 0x800:
        raw -= 4096
    return raw * 0.0625


print("config", hex(register(1)), "tlow", hex(register(2)), "thigh", hex(register(3)))
print("temperature", celsius())
with sensor:
    sensor.write(bytes([2, 0x19, 0x00]))  # T_LOW = 25 C
print("tlow", hex(register(2)))
attempt("no device", lambda: I2CDevice(i2c, 0x49))
print("unprobed", type(I2CDevice(i2c, 0x49, probe=False)).__name__)
print("lock free after with", i2c.try_lock())
i2c.unlock()
# A failing transfer inside with still gives the lock back.
missing = I2CDevice(i2c, 0x49, probe=False)
try:
    with missing:
        missing.write(b"x")
except OSError as e:
    print("OSError", e.errno)
print("lock free after error", i2c.try_lock())
i2c.unlock()
