#!/usr/bin/env python3
"""Auto-reload soak: a simulated board reloaded CYCLES times by host writes
over its USB disk (`ostrel drive cp` through the NBD export) while code.py
allocates, prints, writes and reads files on a RAM-disk volume (at /sd)
and reads
the files the host wrote.

Each run of code.py prints one line: the highest value and the sum over the
20 files the host rotates through (each holds the cycle that wrote it); the host checks both
(no reload missed, no file lost), then samples the port heap (control
socket, once the run has ended: what stays allocated between runs) and the
host process's resident memory, and writes the next file.
At the end the series of both must be flat: after the first tenth of the
cycles, neither rises by more than the given slack.

  tools/soak-reload.py [--cycles 1000] [--ostrel build/ostrel] [--series FILE]

--series writes "cycle port_heap_used rss_kib python_free" lines. Exits 1 on
any failure."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "board"))

ROTATE = 20

CODE = r"""
import gc, os, storage
class RAMDisk:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)
    def readblocks(self, n, buf):
        buf[:] = self.data[n * 512:n * 512 + len(buf)]
    def writeblocks(self, n, buf):
        self.data[n * 512:n * 512 + len(buf)] = buf
    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return 512
dev = RAMDisk(128)
storage.VfsFat.mkfs(dev)
storage.mount(storage.VfsFat(dev), "/sd")
junk = [bytearray(200 + i) for i in range(60)]
text = ",".join(str(i) for i in range(400))
for i in range(4):
    with open("/sd/w%d.txt" % i, "w") as f:
        f.write(text[: 500 * (i + 1)])
ok = all(open("/sd/w%d.txt" % i).read() == text[: 500 * (i + 1)] for i in range(4))
total = 0
last = "start"
for i in range(ROTATE):
    try:
        v = int(open("/soak/f%d.txt" % i).read())
    except OSError:
        continue
    total += v
    last = str(v) if last == "start" or v > int(last) else last
del junk
gc.collect()
print("soak", last, total, ok, gc.mem_free())
""".replace("ROTATE", str(ROTATE))


def sanitized(program):
    """True for a build with AddressSanitizer, whose quarantine of freed
    memory makes the resident size grow without a leak."""
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def soak(ostrel, cycles, series_path, slack_heap=256, slack_rss_kib=512, log=print):
    # A copy of the program: a rebuild during a long soak does not disturb it.
    bindir = tempfile.mkdtemp(prefix="ostrel-soak-bin-")
    shutil.copy2(ostrel, os.path.join(bindir, "ostrel"))
    ostrel = os.path.join(bindir, "ostrel")
    try:
        return _soak(ostrel, cycles, series_path, slack_heap, slack_rss_kib, log)
    finally:
        shutil.rmtree(bindir, ignore_errors=True)


def _soak(ostrel, cycles, series_path, slack_heap, slack_rss_kib, log):
    os.environ["OSTREL"] = ostrel
    import boardlib
    from boardlib import Board
    boardlib.OSTREL = ostrel
    failures = []
    series = []
    t0 = time.monotonic()
    with Board({"code.py": CODE, "soak/none.txt": ""}) as b:
        sock = os.path.join(b.dir, "ostrel-disk.sock")

        def drive(*args):
            return subprocess.run([ostrel, "drive", "--disk", sock] + list(args), cwd=b.dir, capture_output=True,
                                  timeout=60)

        values = {}
        expect_last = None
        for cycle in range(cycles + 1):
            # The line may follow the terminal title's escape sequence.
            m = None
            while m is None:
                line = b.read_until("\n", timeout=30).decode(errors="replace")
                m = re.search(r"soak (\S+) (\d+) (\S+) (\d+)", line)
            last, total, ok, free = m.groups()
            want_last = "start" if expect_last is None else str(expect_last)
            if last != want_last or int(total) != sum(values.values()) or ok != "True":
                failures.append("cycle %d: code.py saw %s, expected last %s total %d" %
                                (cycle, line.strip(), want_last, sum(values.values())))
                log("FAIL " + failures[-1])
            # Sampled between runs, once the run has been torn down.
            b.read_until("Code done running.", timeout=30)
            st = b.control({"cmd": "status"})
            series.append((cycle, st["port_heap_used"], rss_kib(b.proc.pid), int(free)))
            if cycle == cycles:
                break
            # The next host write: one of the rotating files (created in
            # the first ROTATE cycles, overwritten after).
            name = "f%d.txt" % (cycle % ROTATE)
            with open(os.path.join(b.dir, name), "w") as f:
                f.write(str(cycle))
            r = drive("cp", name, ":/soak/")
            if r.returncode != 0:
                failures.append("cycle %d: host write failed: %r" % (cycle, r.stderr))
                log("FAIL " + failures[-1])
                break
            values[name] = cycle
            expect_last = cycle
            if cycle % 100 == 0:
                log("cycle %d: port heap %d B, rss %d KiB, python free %s (%.0f s)" %
                    (cycle, series[-1][1], series[-1][2], free, time.monotonic() - t0))
    if series_path:
        with open(series_path, "w") as f:
            for row in series:
                f.write("%d %d %d %d\n" % row)
    warm = series[max(1, len(series) // 10):]
    if warm:
        heap = [r[1] for r in warm]
        rss = [r[2] for r in warm]
        if max(heap) - heap[0] > slack_heap:
            failures.append("port heap rose from %d to %d B" % (heap[0], max(heap)))
        if slack_rss_kib is not None and max(rss) - rss[0] > slack_rss_kib:
            failures.append("host process memory rose from %d to %d KiB" % (rss[0], max(rss)))
        log("cycles %d in %.0f s; port heap %d..%d B (first %d, last %d); rss %d..%d KiB (first %d, last %d); "
            "failures %d" % (len(series) - 1, time.monotonic() - t0, min(heap), max(heap), heap[0], heap[-1],
                             min(rss), max(rss), rss[0], rss[-1], len(failures)))
    return failures, series


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cycles", type=int, default=1000)
    ap.add_argument("--ostrel", default=os.environ.get("OSTREL", os.path.join(HERE, "..", "build", "ostrel")))
    ap.add_argument("--series")
    args = ap.parse_args()
    failures, _ = soak(os.path.abspath(args.ostrel), args.cycles, args.series)
    for f in failures:
        print("FAIL", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
