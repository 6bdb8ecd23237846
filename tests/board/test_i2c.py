"""I2C device models wired from outside: an EEPROM whose bytes outlive a
reset (its file), and a sensor attached and set through the control
socket."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from boardlib import Board  # noqa: E402

CODE = """
import board, time, microcontroller
from tamsel_bus_device.i2c_device import I2CDevice
ee = I2CDevice(board.I2C(), 0x50)
b = bytearray(5)
with ee:
    ee.write_then_readinto(b"\\x10", b)
print("stored", bytes(b))
if bytes(b) != b"hello":
    with ee:
        ee.write(b"\\x10hello")
    time.sleep(0.01)
    print("written")
    microcontroller.reset()
i2c = board.I2C()
while not i2c.try_lock():
    pass
print("scan", i2c.scan())
i2c.unlock()
while True:
    try:
        t = I2CDevice(board.I2C(), 0x48)
        break
    except ValueError:
        time.sleep(0.02)
last = None
while True:
    r = bytearray(2)
    with t:
        t.write_then_readinto(b"\\x00", r)
    raw = (r[0] << 8 | r[1]) >> 4
    c = (raw - 4096 if raw & 0x800 else raw) * 0.0625
    if c != last:
        print("temperature", c)
        last = c
    if c < -10:
        break
    time.sleep(0.01)
"""


class I2C(unittest.TestCase):
    def test_eeprom_keeps_bytes_and_sensor_from_control_socket(self):
        with Board({"code.py": CODE}, extra_args=["--i2c", "24c02@0x50:eeprom.bin"]) as b:
            b.read_until("stored b'\\xff\\xff\\xff\\xff\\xff'")
            b.read_until("written")
            # The reset re-runs code.py: the EEPROM answers with what it kept.
            b.read_until("stored b'hello'", timeout=15)
            b.read_until("scan [80]")
            with open(os.path.join(b.dir, "eeprom.bin"), "rb") as f:
                image = f.read()
            self.assertEqual(len(image), 256)
            self.assertEqual(image[0x10:0x15], b"hello")
            self.assertTrue(b.control({"cmd": "i2c_attach", "model": "tmp102", "address": 0x48})["ok"])
            b.read_until("temperature 25.0")
            self.assertTrue(b.control({"cmd": "i2c_set", "address": 0x48, "temperature": 21.5})["ok"])
            b.read_until("temperature 21.5")
            self.assertTrue(b.control({"cmd": "i2c_set", "address": 0x48, "temperature": -40.25})["ok"])
            b.read_until("temperature -40.25")
            b.read_until("Code done running.")
            for bad in ({"cmd": "i2c_attach", "model": "tmp102", "address": 0x48},
                        {"cmd": "i2c_attach", "model": "nothing", "address": 0x40},
                        {"cmd": "i2c_attach", "model": "24c02", "address": 200},
                        {"cmd": "i2c_set", "address": 0x50, "temperature": 3},
                        {"cmd": "i2c_set", "address": 0x48}):
                self.assertFalse(b.control(bad)["ok"], bad)

    def test_bad_option_is_a_usage_error(self):
        import subprocess
        from boardlib import OSTREL
        for option in ("24c02", "24c02@0x80", "tmp102@0x48:file", "lamp@0x20", "24c02@zz"):
            p = subprocess.run([OSTREL, "run", "--i2c", option, "/dev/null"], capture_output=True, timeout=10)
            self.assertNotEqual(p.returncode, 0, option)
            self.assertIn(b"--i2c", p.stderr, option)


if __name__ == "__main__":
    unittest.main()
