#!/usr/bin/env python3
"""Power cuts at every flash operation of a scripted drive workload.

The workload runs in phases on one flash image, each phase a process:

  setup  (never cut) first use formats the drive; a file fills it to 96 KiB
         of free space and a few files are written.
  py     Python: directories, writes, appends, overwrites, renames, removals
         and writes into a full drive (OSError ENOSPC), each step made
         durable with os.sync() and then reported on stdout.
  host   the program gives the drive to the USB host (storage.remount
         readonly=True) and waits; the host makes a folder, copies files in,
         overwrites one and removes one over NBD (`ostrel drive`), each
         command's return being its commit; then the program takes the drive
         back (storage.remount readonly=False) and writes again.

For a cut at operation N of a phase, the image is restored to the phase's
start, the phase runs with --power-cut-after N, and the board boots once
more: the drive must mount without a new format, every file committed before
the cut must read back with its contents (and every committed removal or
rename must hold), and fsck.fat -n must find the volume consistent apart
from clusters that no file's size covers (a cut between growing a file's
cluster chain and writing its entry; no committed data is involved).

  tools/power-cut-sweep.py [--ostrel build/ostrel] [--phases py,host]
                           [--stride K | --sample N] [--seed S] [--keep DIR]

--stride K tries every K-th operation (default 1: every one); --sample N
tries N points spread over each phase (the short CI form). Prints one line
per failure and a summary; exits 1 when any cut lost data or left the drive
unusable."""
import argparse
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

PARTITION = 0x181000
VOLUME_BYTES = 13296 * 512

SETUP = r'''
import os
st = os.statvfs('/')
with open('/fill.bin', 'wb') as f:
    for i in range((st[0] * st[3] - 96 * 1024) // 4096):
        f.write(b'F' * 4096)
os.mkdir('/keep')
for i in range(3):
    with open('/keep/k%d.txt' % i, 'w') as f:
        f.write(('keep %d ' % i) * (100 + 300 * i))
os.sync()
'''

# Every line "commit PATH LEN HASH" comes after the os.sync() that makes PATH
# hold those bytes; "gone PATH" after the one that makes PATH absent.
COMMON = r'''
import hashlib, os, storage

def digest(path):
    h = hashlib.new('sha256')
    n = 0
    with open(path, 'rb') as f:
        while True:
            b = f.read(2048)
            if not b:
                break
            h.update(b)
            n += len(b)
    return n, h.digest().hex()[:16]

def begin(*paths):
    print('begin', *paths)

def commit(path):
    os.sync()
    print('commit', path, *digest(path))

def gone(path):
    os.sync()
    print('gone', path)

def body(i, n):
    return bytes((i * 7 + j) & 0xff for j in range(n))
'''

PY_PHASE = COMMON + r'''
os.mkdir('/d1')
os.mkdir('/d1/d2')
print('mkdir /d1/d2')
for i in range(4):
    begin('/d1/f%d.bin' % i)
    with open('/d1/f%d.bin' % i, 'wb') as f:
        f.write(body(i, 700 * (i + 1)))
    commit('/d1/f%d.bin' % i)
begin('/d1/f0.bin')
with open('/d1/f0.bin', 'ab') as f:
    f.write(body(9, 3000))
commit('/d1/f0.bin')
begin('/d1/f1.bin')
with open('/d1/f1.bin', 'wb') as f:
    f.write(body(5, 300))
commit('/d1/f1.bin')
begin('/d1/f2.bin', '/d1/d2/moved.bin')
os.rename('/d1/f2.bin', '/d1/d2/moved.bin')
gone('/d1/f2.bin')
commit('/d1/d2/moved.bin')
begin('/d1/f3.bin')
os.remove('/d1/f3.bin')
gone('/d1/f3.bin')
begin('/keep/k0.txt', '/keep/k0-renamed.txt')
os.rename('/keep/k0.txt', '/keep/k0-renamed.txt')
gone('/keep/k0.txt')
commit('/keep/k0-renamed.txt')
# Into a full drive: the write that does not fit raises, the file keeps
# what was written before it, and the drive stays usable.
begin('/d1/big.bin')
try:
    with open('/d1/big.bin', 'wb') as f:
        for i in range(64):
            f.write(body(i, 4096))
    print('no ENOSPC')
except OSError as e:
    print('full', e.args[0])
commit('/d1/big.bin')
begin('/d1/big.bin')
os.remove('/d1/big.bin')
gone('/d1/big.bin')
begin('/d1/after-full.txt')
with open('/d1/after-full.txt', 'w') as f:
    f.write('room again ' * 50)
commit('/d1/after-full.txt')
print('end')
'''

HOST_PHASE = COMMON + r'''
import sys
storage.remount('/', readonly=True)
print('ready')
sys.stdin.readline()
storage.remount('/', readonly=False)
begin('/h/py-after-host.bin')
with open('/h/py-after-host.bin', 'wb') as f:
    f.write(body(3, 5000))
commit('/h/py-after-host.bin')
begin('/h/a.txt', '/h/a-renamed.txt')
os.rename('/h/a.txt', '/h/a-renamed.txt')
gone('/h/a.txt')
commit('/h/a-renamed.txt')
print('end')
'''

CHECK = COMMON + r'''
def walk(d):
    for name in sorted(os.listdir(d)):
        p = d.rstrip('/') + '/' + name
        if os.stat(p)[0] & 0x4000:
            print('dir', p)
            walk(p)
        else:
            print('file', p, *digest(p))
walk('/')
'''


class Sweep:
    def __init__(self, args):
        self.dir = args.keep or tempfile.mkdtemp(prefix="ostrel-powercut-")
        os.makedirs(self.dir, exist_ok=True)
        # A copy of the program: a rebuild during a long sweep does not
        # disturb it.
        self.ostrel = os.path.join(self.dir, "ostrel")
        shutil.copyfile(os.path.abspath(args.ostrel), self.ostrel)
        shutil.copymode(os.path.abspath(args.ostrel), self.ostrel)
        self.flash = os.path.join(self.dir, "flash.bin")
        self.sock = os.path.join(self.dir, "disk.sock")
        for name, text in (("setup.py", SETUP), ("py.py", PY_PHASE), ("host.py", HOST_PHASE),
                           ("check.py", CHECK)):
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)
        self.host_files = {}
        for name, n in (("a.txt", 900), ("b.bin", 6000), ("c.bin", 20000), ("b2.bin", 2500)):
            data = bytes((n + j * 13) & 0xff for j in range(n))
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
            self.host_files[name] = data
        self.failures = []
        self.stats = {"cuts": 0, "clean_boots": 0, "fsck_clean": 0, "fsck_orphans_only": 0, "files_lost": 0}

    def run(self, script, *extra, stdin=None, timeout=60):
        return subprocess.run([self.ostrel, "run", "--flash", self.flash] + list(extra) + [script], cwd=self.dir,
                              capture_output=True, timeout=timeout, input=stdin)

    def save(self, name):
        shutil.copyfile(self.flash, os.path.join(self.dir, name))

    def restore(self, name):
        shutil.copyfile(os.path.join(self.dir, name), self.flash)

    # --- the phases: each returns (exit status, commit log, ops counted) ---
    def phase_py(self, cut):
        extra = ["--power-cut-after", str(cut)] if cut else ["--flash-stats"]
        r = self.run("py.py", *extra)
        return r.returncode, r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")

    def drive(self, *args):
        return subprocess.run([self.ostrel, "drive", "--disk", self.sock] + list(args), cwd=self.dir,
                              capture_output=True, timeout=60)

    def phase_host(self, cut):
        extra = ["--power-cut-after", str(cut)] if cut else ["--flash-stats"]
        if os.path.exists(self.sock):
            os.unlink(self.sock)
        p = subprocess.Popen([self.ostrel, "run", "--flash", self.flash, "--disk", self.sock] + extra + ["host.py"],
                             cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        log = []
        try:
            line = p.stdout.readline().decode()
            if line.strip() == "ready":
                steps = [("mkdir", "/h"), ("cp", "a.txt", ":/h/"), ("cp", "b.bin", ":/h/"),
                         ("cp", "c.bin", ":/h/"), ("cp", "b2.bin", ":/h/b.bin"), ("rm", "/h/c.bin")]
                for step in steps:
                    if p.poll() is not None:
                        break
                    if step[0] == "cp":
                        dst = step[2][1:] + (step[1] if step[2].endswith("/") else "")
                        log.append("begin " + dst)
                    elif step[0] == "rm":
                        log.append("begin " + step[1])
                    r = self.drive(*step)
                    if r.returncode != 0:
                        break
                    if step[0] == "cp":
                        src, dst = step[1], step[2][1:]
                        if dst.endswith("/"):
                            dst += src
                        data = self.host_files[src]
                        log.append("commit %s %d %s" % (dst, len(data), hashlib.sha256(data).hexdigest()[:16]))
                    elif step[0] == "rm":
                        log.append("gone " + step[1])
                    else:
                        log.append("mkdir " + step[1])
                try:
                    p.stdin.write(b"\n")
                    p.stdin.flush()
                except BrokenPipeError:
                    pass
            out, err = p.communicate(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        text = "\n".join(log) + "\n" + line + out.decode(errors="replace")
        return p.returncode, text, err.decode(errors="replace")

    @staticmethod
    def ops(stderr):
        part = stderr.split("flash: ")[1]
        return int(part.split(" erases")[0]) + int(part.split("erases, ")[1].split(" programs")[0])

    @staticmethod
    def expected(log, state):
        """Applies a phase's log to state (path -> (len, hash), None for
        absent). Returns the state and the operation in flight at the cut:
        the paths of the last "begin" not yet committed (a write's file may
        then hold its old, its new or partial contents; a rename's file must
        be under one of its two names)."""
        inflight = []
        for line in log.splitlines():
            w = line.split()
            if len(w) == 4 and w[0] == "commit":
                state[w[1]] = (int(w[2]), w[3])
                inflight = [p for p in inflight if p != w[1]]
            elif len(w) == 2 and w[0] == "gone":
                state[w[1]] = None
                inflight = [p for p in inflight if p != w[1]]
            elif w and w[0] == "begin":
                inflight = w[1:]
        return state, inflight

    def check(self, label, expect):
        """Boots once more; compares the drive with the expected state; runs
        fsck.fat."""
        state, inflight = expect
        r = self.run("check.py")
        if r.returncode != 0:
            self.fail(label, "check boot failed: %r" % (r.stdout[-300:] + r.stderr[-300:]))
            return
        self.stats["clean_boots"] += 1
        files = {}
        for line in r.stdout.decode().splitlines():
            w = line.split()
            if w[0] == "file":
                files[w[1]] = (int(w[2]), w[3])
        if "/fill.bin" not in files:
            self.fail(label, "the drive was formatted again (fill.bin gone)")
            self.stats["files_lost"] += 1
            return
        if len(inflight) == 2:
            # A rename in flight: its file under one name or the other.
            old, new = inflight
            want = state.get(old) or state.get(new)
            if want is not None and want not in (files.get(old), files.get(new)):
                self.fail(label, "renaming %s to %s lost it: %r %r" % (old, new, files.get(old), files.get(new)))
                self.stats["files_lost"] += 1
            if files.get(old) is not None and files.get(new) is not None:
                self.fail(label, "renaming %s to %s left both names" % (old, new))
        for path, want in state.items():
            if path in inflight:
                continue
            got = files.get(path)
            if want is None:
                if got is not None:
                    self.fail(label, "%s removed before the cut but present" % path)
            elif got != want:
                self.fail(label, "%s committed as %r, found %r" % (path, want, got))
                self.stats["files_lost"] += 1
        vol = os.path.join(self.dir, "vol.img")
        with open(self.flash, "rb") as f:
            f.seek(PARTITION)
            data = f.read(VOLUME_BYTES)
        with open(vol, "wb") as f:
            f.write(data)
        fsck = subprocess.run(["fsck.fat", "-n", vol], capture_output=True)
        lines = [l for l in fsck.stdout.decode(errors="replace").splitlines()
                 if l and not l.startswith(("fsck.fat", "Leaving filesystem", vol, "Checking we can access",
                                            "Boot sector contents", "Starting check"))]
        if fsck.returncode == 0 and not lines:
            self.stats["fsck_clean"] += 1
        elif lines and all(self.unreferenced_only(lines)):
            self.stats["fsck_orphans_only"] += 1
        else:
            self.fail(label, "fsck.fat -n: %s" % " | ".join(lines[:6]))

    @staticmethod
    def unreferenced_only(lines):
        """fsck.fat findings about clusters that no file's size covers:
        allocated clusters no entry names, and a chain longer than its
        file's size (a cut after the chain grew and before the entry's new
        size was written). A chain shorter than the size, a cross-link or
        a damaged entry is none of these."""
        size = None
        for l in lines:
            m = re.match(r"\s*File size is (\d+) bytes, cluster chain length is > (\d+) bytes\.", l)
            if m:
                size = int(m.group(1))
                yield size <= int(m.group(2))
            elif re.match(r"\s*Truncating file to (\d+) bytes\.", l):
                yield size is not None and int(l.split()[3]) == size
            elif l.startswith("/"):
                yield True  # the path of the file the next lines are about
            else:
                yield l.startswith("Reclaimed ") or "unused clusters" in l

    def fail(self, label, what):
        self.failures.append("%s: %s" % (label, what))
        print("FAIL %s: %s" % (label, what), flush=True)

    def sweep(self, phases, stride, sample, seed):
        t0 = time.monotonic()
        if os.path.exists(self.flash):
            os.unlink(self.flash)
        r = self.run("setup.py")
        if r.returncode != 0:
            sys.exit("setup failed: %r" % (r.stdout + r.stderr))
        self.save("start-py.bin")
        setup_state = {}
        chk = self.run("check.py")
        for line in chk.stdout.decode().splitlines():
            w = line.split()
            if w[0] == "file":
                setup_state[w[1]] = (int(w[2]), w[3])
        runners = {"py": self.phase_py, "host": self.phase_host}
        state_at = {"py": dict(setup_state)}
        totals = {}
        order = ["py", "host"]
        for name in order:
            if name not in state_at:
                break
            self.restore("start-%s.bin" % name)
            rc, log, err = runners[name](0)
            if rc != 0 or "end" not in log.split():
                sys.exit("phase %s without a cut failed (%d): %s %s" % (name, rc, log[-400:], err[-400:]))
            if "full 28" not in log and name == "py":
                sys.exit("phase py did not meet a full drive: %s" % log)
            totals[name] = self.ops(err)
            nxt = order.index(name) + 1
            if nxt < len(order):
                self.save("start-%s.bin" % order[nxt])
                state_at[order[nxt]] = self.expected(log, dict(state_at[name]))[0]
        rng = random.Random(seed)
        for name in phases:
            total = totals[name]
            if sample:
                cuts = sorted(set([1, total] + [rng.randint(1, total) for _ in range(max(0, sample - 2))]))
            else:
                cuts = list(range(1, total + 1, stride))
            print("phase %s: %d flash operations, %d cuts" % (name, total, len(cuts)), flush=True)
            for cut in cuts:
                self.restore("start-%s.bin" % name)
                rc, log, err = runners[name](cut)
                self.stats["cuts"] += 1
                label = "%s cut %d" % (name, cut)
                if rc not in (0, 3):
                    self.fail(label, "exit status %d: %s" % (rc, err[-300:]))
                    continue
                self.check(label, self.expected(log, dict(state_at[name])))
        s = self.stats
        print("cuts tried %d, clean boots %d, fsck clean %d, fsck only unreferenced clusters %d, files lost %d, "
              "failures %d (%.0f s)" % (s["cuts"], s["clean_boots"], s["fsck_clean"], s["fsck_orphans_only"],
                                        s["files_lost"], len(self.failures), time.monotonic() - t0))
        return not self.failures


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ostrel", default=os.environ.get("OSTREL", "build/ostrel"))
    ap.add_argument("--phases", default="py,host")
    ap.add_argument("--stride", type=int, default=1)
    ap.add_argument("--sample", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", help="work in DIR and leave it (default: a temporary folder, removed)")
    args = ap.parse_args()
    s = Sweep(args)
    try:
        ok = s.sweep(args.phases.split(","), args.stride, args.sample, args.seed)
    finally:
        if not args.keep:
            shutil.rmtree(s.dir, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
