"""Compiled modules: `ostrel compile` writes them, `ostrel run` imports them
with the behaviour of the source; malformed, truncated and hostile files are
refused with ValueError, never a crash."""
import os
import random
import subprocess
import tempfile
import unittest

OSTREL = os.environ["OSTREL"]

MODULE = r'''
X = (1, (2, (3,)), 123456789012345678901234567890, -7, 2.5, 1e-30, 3j, b"", b"ab\x00c", "e\u00e9", None, True, False, ...)
def gen(n):
    for i in range(n):
        yield i * 2
async def co():
    return 7
class K:
    def m(self, a=1, *, b=2):
        return a + b
def closure():
    v = 10
    def inner():
        return v + 1
    return inner
def boom():
    raise ValueError("boom")
'''

MAIN = r'''
import mod
print(mod.X)
print(list(mod.gen(4)), type(mod.gen(1)).__name__)
print(mod.K().m(b=5), mod.closure()())
c = mod.co()
try:
    c.send(None)
except StopIteration as e:
    print("co", e.value)
try:
    mod.boom()
except ValueError as e:
    print("caught", e)
'''

PROBE = r'''
try:
    import mod
    print("loaded")
except ValueError as e:
    print("ValueError", e)
except ImportError as e:
    print("ImportError", e)
'''


class KvyTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(os.path.join(self.dir, name), mode) as f:
            f.write(data)

    def run_ostrel(self, *args):
        return subprocess.run([OSTREL] + list(args), cwd=self.dir, capture_output=True, timeout=60)

    def compile_module(self, source):
        self.write("mod.py", source)
        r = self.run_ostrel("compile", "mod.py")
        self.assertEqual(r.returncode, 0, r.stderr)
        os.remove(os.path.join(self.dir, "mod.py"))  # only the compiled file is left to import
        with open(os.path.join(self.dir, "mod.kvy"), "rb") as f:
            return f.read()

    def probe(self, data):
        self.write("mod.kvy", data)
        self.write("probe.py", PROBE)
        r = self.run_ostrel("run", "probe.py")
        self.assertIn(r.returncode, (0, 1), r.stderr)
        return r.stdout.decode().strip()

    def test_same_behaviour_as_source(self):
        self.write("main.py", MAIN)
        self.write("mod.py", MODULE)
        want = self.run_ostrel("run", "main.py").stdout
        self.compile_module(MODULE)
        got = self.run_ostrel("run", "main.py")
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(got.stdout, want)

    def test_traceback_names_the_source(self):
        self.compile_module("def f():\n    1/0\n")
        self.write("main.py", "import mod\nmod.f()\n")
        r = self.run_ostrel("run", "main.py")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b'File "mod.py", line 2', r.stdout + r.stderr)

    def test_output_option(self):
        self.write("a.py", "print(1)\n")
        r = self.run_ostrel("compile", "a.py", "-o", "other.kvy")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "other.kvy")))
        self.write("bad.py", "def (:\n")
        r = self.run_ostrel("compile", "bad.py")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"SyntaxError", r.stdout + r.stderr)
        self.assertEqual(self.run_ostrel("compile").returncode, 2)

    def test_headers(self):
        good = self.compile_module("Y = 1\n")
        self.assertEqual(good[:4], b"O\x06\x03\x1f")
        self.assertEqual(self.probe(good), "loaded")
        cases = {
            b"O\x05": "ValueError",  # older version
            b"K\x06": "ValueError",  # another runtime's file
            b"X\x06": "ValueError",
        }
        for head, want in cases.items():
            self.assertTrue(self.probe(head + good[2:]).startswith(want), head)
        self.assertIn("different runtime", self.probe(b"K" + good[1:]))
        self.assertIn("native", self.probe(good[:2] + bytes([0x03 | 0x04]) + good[3:]))
        self.assertTrue(self.probe(good[:3] + b"\x20" + good[4:]).startswith("ValueError"))  # 32-bit small ints
        # Sub-version 0, architecture 0 still loads.
        self.assertEqual(self.probe(good[:2] + b"\x00" + good[3:]), "loaded")

    def test_truncated_at_every_length(self):
        data = self.compile_module(MODULE)
        for n in range(len(data)):
            out = self.probe(data[:n])
            self.assertTrue(out.startswith("ValueError"), (n, out))

    def test_mutated_files_never_crash(self):
        # Only the loader is exercised: constants and tables, not bytecode
        # (a compiled module is code and is trusted like a source file).
        data = self.compile_module("X = (1, 'two', b'3', 4.5, (6, 7), 2**70)\n")
        rc_start = data.rfind(b"\x00") + 1  # constants end before the raw code (approximately)
        rng = random.Random(5)
        for _ in range(60):
            b = bytearray(data)
            for _ in range(rng.randint(1, 3)):
                i = rng.randrange(4, max(5, rc_start))
                b[i] = rng.randrange(256)
            self.write("mod.kvy", bytes(b))
            self.write("probe.py", PROBE)
            r = self.run_ostrel("run", "probe.py")
            self.assertIn(r.returncode, (0, 1), (bytes(b), r.stderr))
            self.assertNotIn(b"Segmentation", r.stderr)


if __name__ == "__main__":
    unittest.main()
