"""settings.toml on the board's drive: the heap size at every interpreter
start, os.getenv in code.py."""
import unittest

from boardlib import FLASH_DRIVE, Board

# The Python stack's size shows in how deep recursion goes.
CODE = """import os
depth = 0
def down():
    global depth
    depth += 1
    down()
try:
    down()
except (RuntimeError, MemoryError):
    pass
print('depth', depth, os.getenv('WIFI_SSID'))
"""


@unittest.skipUnless(FLASH_DRIVE, "the drive on flash")
class Settings(unittest.TestCase):
    def test_heap_start_size_and_getenv(self):
        cases = [
            ('OSTREL_PYSTACK_SIZE = 8192\nOSTREL_HEAP_START_SIZE = 65536\nWIFI_SSID = "My Network"\n', True),
            ("OSTREL_PYSTACK_SIZE = 0\n", False),
            ("OSTREL_PYSTACK_SIZE = -5\n", False),
            ("[table]\nOSTREL_PYSTACK_SIZE = 8192\n", False),
            ('OSTREL_PYSTACK_SIZE = "8192"\n', False),
        ]
        depths = []
        for settings, want in cases:
            with self.subTest(settings=settings):
                with Board({"code.py": CODE, "settings.toml": settings}) as b:
                    out = b.read_until("Press any key", timeout=20).decode()
                    self.assertIn("depth ", out)
                    depth = int(out.split("depth ")[1].split()[0])
                    ssid = out.split("depth ")[1].split()[1]
                    depths.append((want, depth))
                    self.assertEqual(ssid, "My" if "WIFI" in settings else "None")
        bigger = [d for w, d in depths if w]
        default = [d for w, d in depths if not w]
        self.assertTrue(min(bigger) > 2 * max(default), depths)
        self.assertEqual(len(set(default)), 1, depths)


if __name__ == "__main__":
    unittest.main()
