"""A short run of the auto-reload soak (tools/soak-reload.py; the long run
is opt-in, README "Long runs"): host writes over the USB disk reload the
board while code.py allocates, writes files and reads the host's; every
run sees the last write, and the port heap between runs and the host
process's memory stay flat."""
import importlib.util
import os
import shutil
import unittest

from boardlib import FLASH_DRIVE, OSTREL

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("soak_reload", os.path.join(HERE, "..", "..", "tools",
                                                                          "soak-reload.py"))
soak_reload = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(soak_reload)


@unittest.skipUnless(FLASH_DRIVE and shutil.which("mcopy"), "flash drive build and mtools")
class ReloadSoak(unittest.TestCase):
    def test_reloads_by_host_writes_stay_flat(self):
        # Under AddressSanitizer the resident size grows by its quarantine
        # of freed memory: there only the port heap is compared.
        rss_slack = None if soak_reload.sanitized(OSTREL) else 512
        failures, series = soak_reload.soak(OSTREL, 12, None, slack_rss_kib=rss_slack, log=lambda *a: None)
        self.assertEqual(failures, [])
        self.assertEqual(len(series), 13)
        self.assertEqual(len({row[1] for row in series[2:]}), 1, series)


if __name__ == "__main__":
    unittest.main()
