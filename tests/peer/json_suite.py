#!/usr/bin/env python3
"""JSONTestSuite through the firmware's json.loads, checked against CPython.

Every y_ file must decode to CPython's value (floats in single precision,
surrogate escapes skipped); the hand-derived lenient cases must be accepted
with their value or raise ValueError; no file may crash the interpreter, and
what json.dumps writes must be read back by CPython's json.loads.
"""
import json
import math
import os
import subprocess
import sys

ostrel, testdata = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
jdir = os.path.join(testdata, "json")
manifest = json.load(open(os.path.join(jdir, "manifest.json")))
lenient = json.load(open(os.path.join(jdir, "firmware_lenient_expectations.json")))
entries = [e for e in manifest["files"] if e["file"].startswith("test_parsing/")]

payload = "%d\n" % len(entries) + "".join(open(os.path.join(jdir, e["file"]), "rb").read().hex() + "\n" for e in entries)
proc = subprocess.run([ostrel, "run", "--ram", "8000000", os.path.join(here, "json_decode.py")], input=payload.encode(),
                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
lines = proc.stdout.decode("utf-8", "replace").split("\n")
failures = []
if proc.returncode != 0:
    failures.append("interpreter exit status %d: %s" % (proc.returncode, proc.stderr.decode()[-500:]))


def same(a, b):
    if isinstance(a, float) or isinstance(b, float):
        if not isinstance(a, (int, float)) or not isinstance(b, (int, float)) or isinstance(a, bool):
            return False
        if math.isinf(b) or math.isinf(a):
            return a == b
        return abs(a - b) <= 1e-6 * max(abs(b), 1e-30) or abs(a - b) < 1e-37
    if type(a) != type(b):
        return False
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return a == b


counts = {"y_ok": 0, "lenient_ok": 0, "raise_ok": 0}
for i, e in enumerate(entries):
    name = os.path.basename(e["file"])
    line = lines[i] if i < len(lines) else "missing"
    kind, _, rest = line.partition(" ")
    ours = None
    if kind == "ok":
        try:
            ours = json.loads(rest)
        except ValueError:
            # Only out-of-range floats print as inf, which JSON cannot hold.
            if "float" not in e.get("features", []):
                failures.append("%s: CPython cannot read our dumps output %r" % (name, rest[:80]))
            continue
    elif kind not in ("err",):
        failures.append("%s: %s" % (name, line[:100]))
        continue
    if name.startswith("y_"):
        if "surrogate_escape" in e["features"] or "lone_surrogate" in e["features"]:
            continue
        if kind != "ok":
            failures.append("%s: rejected (%s), CPython accepts" % (name, rest))
        elif not same(ours, json.loads(e["cpython_value"])):
            failures.append("%s: %r != CPython %s" % (name, ours, e["cpython_value"]))
        else:
            counts["y_ok"] += 1
    elif name in lenient["accepted_with_value"]:
        if kind != "ok" or not same(ours, json.loads(lenient["accepted_with_value"][name])):
            failures.append("%s: lenient decoder must give %s, got %s" % (name, lenient["accepted_with_value"][name], line[:80]))
        else:
            counts["lenient_ok"] += 1
    elif name in lenient["must_raise_ValueError"]:
        if kind != "err" or not rest.endswith("True"):
            failures.append("%s: must raise ValueError, got %s" % (name, line[:80]))
        else:
            counts["raise_ok"] += 1

print(counts)
for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
