#!/usr/bin/env python3
"""Every stream of testdata/zlib through the firmware's zlib.decompress.

Good streams must give the recorded bytes as a bytearray; corrupted and
truncated ones the recorded ValueError code (or any negative code where only
the sign is fixed); implementation-defined ones anything but a crash.
"""
import hashlib
import json
import os
import subprocess
import sys

ostrel, testdata = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
zdir = os.path.join(testdata, "zlib")
streams = json.load(open(os.path.join(zdir, "manifest.json")))["streams"]
payload = "%d\n" % len(streams) + "".join(
    "%d x%s\n" % (s["wbits"], open(os.path.join(zdir, s["file"]), "rb").read().hex()) for s in streams)
proc = subprocess.run([ostrel, "run", "--ram", "16000000", os.path.join(here, "zlib_decode.py")],
                      input=payload.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
lines = proc.stdout.decode().split("\n")
failures = []
if proc.returncode != 0:
    failures.append("exit status %d: %s" % (proc.returncode, proc.stderr.decode()[-300:]))
ok = 0
for i, s in enumerate(streams):
    line = lines[i] if i < len(lines) else "missing"
    name = os.path.basename(s["file"])
    if s["expect"] == "ok":
        parts = line.split(" ")
        if parts[0] != "ok" or parts[1] != "bytearray":
            failures.append("%s: %s" % (name, line[:100]))
            continue
        out = bytes.fromhex(parts[2] if len(parts) > 2 else "")
        if len(out) != s["output"]["length"] or hashlib.sha256(out).hexdigest() != s["output"]["sha256"]:
            failures.append("%s: wrong output (%d bytes)" % (name, len(out)))
            continue
    elif s["expect"] == "error":
        want = s["firmware_error"]
        if "negative" not in want:
            if line != "err ValueError (%s,)" % want[11:-1]:
                failures.append("%s: want %s, got %s" % (name, want, line[:100]))
                continue
        elif not (line.startswith("err ValueError (-") and line.endswith(",)")):
            failures.append("%s: want a negative ValueError code, got %s" % (name, line[:100]))
            continue
    elif not (line.startswith("ok") or line.startswith("err ValueError")):
        failures.append("%s: %s" % (name, line[:100]))
        continue
    ok += 1
print("%d of %d streams as recorded" % (ok, len(streams)))
for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
