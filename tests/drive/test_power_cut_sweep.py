"""A short sample of the power-cut sweep (tools/power-cut-sweep.py): cuts at
spread flash operations of the Python and host-over-NBD workloads, each
followed by a boot that must find every committed file intact and a volume
fsck.fat accepts. The whole sweep is opt-in (README, "Long runs")."""
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SWEEP = os.path.join(HERE, "..", "..", "tools", "power-cut-sweep.py")


@unittest.skipUnless(shutil.which("fsck.fat"), "dosfstools")
class PowerCutSample(unittest.TestCase):
    def test_sampled_cuts_lose_nothing_committed(self):
        r = subprocess.run([sys.executable, SWEEP, "--ostrel", os.environ["OSTREL"], "--sample", "12", "--seed", "7"],
                           capture_output=True, timeout=240)
        out = r.stdout.decode()
        self.assertEqual(r.returncode, 0, out + r.stderr.decode())
        self.assertIn("files lost 0, failures 0", out)
        self.assertRegex(out, r"cuts tried 2[0-9], clean boots 2[0-9]")


if __name__ == "__main__":
    unittest.main()
