#!/usr/bin/env python3
"""AES and SHA known answers (NIST CAVP files, FIPS 197, SP 800-38A, FIPS
180) through the firmware's aesio and hashlib.

ECB and CBC in both directions, every KAT and MMT record; CTR with the
firmware's per-call keystream rule; SHA-1 and SHA-256 short and long
messages, the repeated-byte examples and digests between updates.
"""
import glob
import json
import os
import subprocess
import sys

ostrel, testdata = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
cdir = os.path.join(testdata, "crypto")
vec = json.load(open(os.path.join(cdir, "vectors.json")))
jobs = []  # (line, expected output, label)


def parts(hexes):
    return ",".join("x" + h for h in hexes)


def blocks(h, mode):
    # ECB takes one block per call; the other modes the whole message.
    if mode == "ECB":
        return [h[i:i + 32] for i in range(0, len(h), 32)]
    return [h]


for v in vec["aes"]:
    iv = v["iv"] or "-"
    pt, ct = blocks(v["plaintext"], v["mode"]), blocks(v["ciphertext"], v["mode"])
    jobs.append(("A %s e %s %s %s" % (v["mode"], v["key"], iv, parts(pt)), ",".join(ct), v["source"] + " encrypt"))
    jobs.append(("A %s d %s %s %s" % (v["mode"], v["key"], iv, parts(ct)), ",".join(pt), v["source"] + " decrypt"))
for v in vec["aes_ctr_firmware_calls"]:
    jobs.append(("A CTR e %s %s %s" % (v["key"], v["iv"], parts(c["in"] for c in v["calls"])),
                 ",".join(c["out"] for c in v["calls"]), "CTR calls %s" % v["split"]))

for path in sorted(glob.glob(os.path.join(cdir, "nist", "aes_kat", "*.rsp")) +
                   glob.glob(os.path.join(cdir, "nist", "aes_mmt", "*.rsp"))):
    mode = os.path.basename(path)[:3]
    direction, rec = None, {}
    for line in open(path):
        line = line.strip()
        if line in ("[ENCRYPT]", "[DECRYPT]"):
            direction = line[1]
        elif " = " in line:
            k, val = line.split(" = ")
            rec[k] = val
            if k == ("CIPHERTEXT" if direction == "E" else "PLAINTEXT") and "KEY" in rec:
                src, want = (rec["PLAINTEXT"], rec["CIPHERTEXT"]) if direction == "E" else (rec["CIPHERTEXT"],
                                                                                             rec["PLAINTEXT"])
                jobs.append(("A %s %s %s %s %s" % (mode, direction.lower(), rec["KEY"], rec.get("IV", "-"),
                                                   parts(blocks(src, mode))),
                             ",".join(blocks(want, mode)),
                             "%s %s COUNT %s" % (os.path.basename(path), direction, rec["COUNT"])))
                rec = {}

for v in vec["sha"]:
    m = v["message"]
    if "repeat_byte" in m:
        jobs.append(("R %s %s %d" % (v["alg"], m["repeat_byte"], m["count"]), v["digest"], v["source"]))
    else:
        h = m["ascii"].encode().hex() if "ascii" in m else m["hex"]
        jobs.append(("H %s x%s" % (v["alg"], h), v["digest"], v["source"]))
for v in vec["sha_incremental"]:
    jobs.append(("H %s %s" % (v["alg"], parts(u.encode().hex() for u in v["updates"])),
                 ",".join(v["digest_after_each"]), "incremental %s" % v["alg"]))
for path in sorted(glob.glob(os.path.join(cdir, "nist", "shs_byte", "*Msg.rsp"))):
    alg = "sha1" if "SHA1" in os.path.basename(path) else "sha256"
    length = msg = None
    for line in open(path):
        line = line.strip()
        if line.startswith("Len = "):
            length = int(line[6:])
        elif line.startswith("Msg = "):
            msg = line[6:] if length else ""
        elif line.startswith("MD = "):
            jobs.append(("H %s x%s" % (alg, msg), line[5:], "%s Len %d" % (os.path.basename(path), length)))

payload = "%d\n" % len(jobs) + "".join(j[0] + "\n" for j in jobs)
proc = subprocess.run([ostrel, "run", "--ram", "8000000", os.path.join(here, "crypto_run.py")],
                      input=payload.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
lines = proc.stdout.decode().split("\n")
failures = []
if proc.returncode != 0:
    failures.append("exit status %d: %s" % (proc.returncode, proc.stderr.decode()[-300:]))
for i, (line, want, label) in enumerate(jobs):
    got = lines[i] if i < len(lines) else "missing"
    if got != want:
        failures.append("%s: got %s, want %s" % (label, got[:70], want[:70]))
print("%d known answers" % len(jobs))
for f in failures[:50]:
    print("FAIL", f)
sys.exit(1 if failures else 0)
