"""The data modules on the simulated board: sleeping on the supervisor's
tick, password input on the console without echo, and the decoders and
hashes inside a program run."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from boardlib import Board  # noqa: E402

CODE = """\
import time, json, zlib, hashlib, msgpack, io
t0 = time.monotonic()
time.sleep(0.25)
dt = time.monotonic() - t0
print("slept", 0.2 < dt < 2.0)
print(json.dumps(json.loads('{"k": [1, 2]}')))
print(zlib.decompress(bytes.fromhex("789ccb48cdc9c95728cf2fca4901001a0b045d")))
print(hashlib.new("sha256", b"abc").digest().hex()[:16])
s = io.BytesIO()
msgpack.pack({"n": 200}, s)
print(s.getvalue().hex())
print("done")
"""


class DataModules(unittest.TestCase):
    def test_program_run(self):
        with Board({"code.py": CODE}) as b:
            out = b.read_until("done", timeout=20)
            self.assertIn(b"slept True", out)
            self.assertIn(b'{"k": [1, 2]}', out)
            self.assertIn(b"bytearray(b'hello world')", out)
            self.assertIn(b"ba7816bf8f01cfea", out)
            self.assertIn(b"81a16ed100c8", out)

    def test_getpass_without_echo(self):
        code = "import getpass\nprint('got', repr(getpass.getpass('PIN: ')))\n"
        with Board({"code.py": code}) as b:
            b.read_until("PIN: ", timeout=20)
            b.write("se\x08cret")
            b.write("\r")
            out = b.read_until("got ", timeout=10)
            out += b.read_until("\n", timeout=10)
            self.assertNotIn(b"cret", out.split(b"got ")[0])  # nothing typed is echoed
            self.assertIn(b"got 'scret'", out)


if __name__ == "__main__":
    unittest.main()
