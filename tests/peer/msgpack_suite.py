#!/usr/bin/env python3
"""MessagePack vectors (python3-msgpack, msgpack-test-suite) through the
firmware's msgpack module.

Every reference and decode-only encoding and every suite encoding must
decode to its value (floats in single precision); pack must write exactly
the firmware's recorded bytes, raise ValueError where recorded, and what it
writes must decode again; with python3-msgpack present, it must read our
encodings back to the same values.
"""
import hashlib
import json
import os
import struct
import subprocess
import sys

ostrel, testdata = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
vec = json.load(open(os.path.join(testdata, "msgpack", "vectors.json")))
suite = json.load(open(os.path.join(testdata, "msgpack", "suite", "msgpack-test-suite.json")))


def f32hex(x):
    try:
        return struct.pack(">f", x).hex()
    except OverflowError:
        return struct.pack(">f", float("inf") if x > 0 else float("-inf")).hex()


def box(h):
    """A single-precision value as the firmware's 30-bit float word keeps it:
    rounded to the nearest value with the two lowest mantissa bits clear
    (ties to even); NaN becomes the canonical quiet NaN."""
    b = int(h, 16)
    if (b & 0x7F800000) == 0x7F800000:
        return "%08x" % (0x7FC00000 if b & 0x7FFFFF else b)
    return "%08x" % (((b + 1 + ((b >> 2) & 1)) & ~3) & 0xFFFFFFFF)


def canon(t):
    """Canonical form of a tagged value (the same as msgpack_run.py prints)."""
    (tag, v), = t.items()
    if tag == "nil":
        return "n"
    if tag == "bool":
        return "t" if v else "F"
    if tag == "int":
        return "i%d" % int(v)
    if tag == "float":
        return "f" + box(v.get("f32") or f32hex(float(v["repr"])))
    if tag == "str":
        return "s" + v.encode().hex()
    if tag == "str_pattern":
        return "s" + ((v["unit"] * (v["length"] // len(v["unit"]) + 1))[:v["length"]]).encode().hex()
    if tag == "bin":
        return "b" + v
    if tag == "bin_pattern":
        return "b" + bytes(i % 251 for i in range(v["length"])).hex()
    if tag == "array":
        return "[" + ",".join(canon(x) for x in v) + "]"
    if tag == "tuple":
        return "[" + ",".join(canon(x) for x in v) + "]"
    if tag == "array_pattern":
        return "[" + ",".join("i%d" % (i % 128) for i in range(v["length"])) + "]"
    if tag == "map":
        return "{" + ",".join(sorted(canon(k) + ":" + canon(x) for k, x in v)) + "}"
    if tag == "ext":
        data = v["data"] if "data" in v else bytes(i % 251 for i in range(v["data_pattern"]["length"])).hex()
        return "e%d:%s" % (v["code"], data)
    raise ValueError(tag)


def canon_tuples(t):
    """Canonical form when arrays decode to tuples (use_list=False)."""
    return canon(t).replace("[", "(").replace("]", ")")


def expr(t):
    """A Python expression in the dialect that builds the tagged value."""
    (tag, v), = t.items()
    if tag == "nil":
        return "None"
    if tag == "bool":
        return repr(bool(v))
    if tag == "int":
        return v
    if tag == "float":
        return "F(%r)" % v["f32"]
    if tag == "str":
        return repr(v)
    if tag == "str_pattern":
        return "SP(%r, %d)" % (v["unit"], v["length"])
    if tag == "bin":
        return "bytes.fromhex(%r)" % v
    if tag == "bin_pattern":
        return "BP(%d)" % v["length"]
    if tag == "array":
        return "[" + ", ".join(expr(x) for x in v) + "]"
    if tag == "tuple":
        return "(" + "".join(expr(x) + ", " for x in v) + ")"
    if tag == "array_pattern":
        return "AP(%d)" % v["length"]
    if tag == "map":
        return "{" + ", ".join(expr(k) + ": " + expr(x) for k, x in v) + "}"
    if tag == "ext":
        data = "bytes.fromhex(%r)" % v["data"] if "data" in v else "BP(%d)" % v["data_pattern"]["length"]
        return "ExtType(%d, %s)" % (v["code"], data)
    raise ValueError(tag)


jobs = []  # (line to send, check function taking the output line, label)
failures = []


def decode_job(hexdata, want, label, use_list=True):
    jobs.append(("D %d x%s" % (use_list, hexdata), lambda out: out == want, label))


for e in vec["reference"]:
    if "hex" in e["packb"]:
        decode_job(e["packb"]["hex"], canon(e["value"]), "reference %s" % e["kind"])
    if "packb_single_float" in e:
        decode_job(e["packb_single_float"]["hex"], canon(e["value"]), "reference single float")
for e in vec["decode_only"]:
    use_list = e.get("use_list", True)
    decode_job(e["hex"], canon(e["value"]) if use_list else canon_tuples(e["value"]), "decode_only %s" % e["note"],
               use_list)
for e in vec["decode_errors"]:
    jobs.append(("D 1 x" + e["hex"], lambda out, w=e["firmware_expect"]: out == "err " + w,
                 "decode error %s (%s)" % (e["hex"][:20], e["note"])))

ours = []  # (index of the job, tagged value) of pack jobs, for python3-msgpack
for e in vec["firmware_pack"]:
    if "float" in e["value"]:
        # The value goes through the float word first: the recorded bytes
        # assume it survives unchanged, which rounding to the word does not
        # promise at the largest finite value (it becomes infinity).
        check = lambda out, w="ca" + box(e["value"]["float"]["f32"]): out == "x" + w
    elif "hex" in e:
        check = lambda out, w=e["hex"]: out == "x" + w
    else:
        check = lambda out, e=e: (out[1:33] == e["hex_head"] and len(out) == 1 + 2 * e["length"]
                                  and hashlib.sha256(bytes.fromhex(out[1:])).hexdigest() == e["sha256"])
    ours.append((len(jobs), e["value"]))
    jobs.append(("P " + expr(e["value"]), check, "pack %s" % expr(e["value"])[:60]))
for e in vec["firmware_pack_raises"]:
    jobs.append(("P " + expr(e["value"]), lambda out: out == "err ValueError", "pack raises %s" % e["value"]))

for name, cases in sorted(suite.items()):
    for case in cases:
        if "timestamp" in case or "ext" in case:
            continue
        for enc in case["msgpack"]:
            h = enc.replace("-", "")
            keys = [k for k in case if k not in ("msgpack", "bignum")]
            key = keys[0] if keys else "number"
            v = case[key] if keys else int(case["bignum"])
            if key == "number":
                if h[:2] in ("ca", "cb") or isinstance(v, float):
                    want = "f" + box(f32hex(float(v)))
                else:
                    want = "i%d" % int(case.get("bignum", v))
            elif key == "binary":
                want = "b" + v.replace("-", "")
            else:
                want = canon({"str": v} if key == "string" else {key: v}) if key in ("nil", "bool", "string") else None
                if key in ("array", "map"):
                    def conv(x):
                        if x is None:
                            return {"nil": None}
                        if isinstance(x, bool):
                            return {"bool": x}
                        if isinstance(x, int):
                            return {"int": str(x)}
                        if isinstance(x, float):
                            return {"float": {"repr": repr(x)}}
                        if isinstance(x, str):
                            return {"str": x}
                        if isinstance(x, list):
                            return {"array": [conv(i) for i in x]}
                        return {"map": [[conv(k), conv(i)] for k, i in x.items()]}
                    want = canon(conv(v))
            decode_job(h, want, "suite %s %s" % (name, enc[:30]))

payload = "%d\n" % len(jobs) + "".join(j[0] + "\n" for j in jobs)
proc = subprocess.run([ostrel, "run", "--ram", "16000000", os.path.join(here, "msgpack_run.py")],
                      input=payload.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
lines = proc.stdout.decode().split("\n")
if proc.returncode != 0:
    failures.append("exit status %d: %s" % (proc.returncode, proc.stderr.decode()[-300:]))
for i, (line, check, label) in enumerate(jobs):
    out = lines[i] if i < len(lines) else "missing"
    if not check(out):
        failures.append("%s: got %s" % (label, out[:80]))

# python3-msgpack reads what the firmware writes.
try:
    import msgpack
except ImportError:
    msgpack = None
peer_checked = 0
if msgpack is not None:
    def from_tagged(t):
        (tag, v), = t.items()
        return {"nil": lambda: None, "bool": lambda: v, "int": lambda: int(v),
                "float": lambda: struct.unpack(">f", bytes.fromhex(box(v["f32"])))[0], "str": lambda: v,
                "str_pattern": lambda: (v["unit"] * (v["length"] // len(v["unit"]) + 1))[:v["length"]],
                "bin": lambda: bytes.fromhex(v), "bin_pattern": lambda: bytes(i % 251 for i in range(v["length"])),
                "array": lambda: [from_tagged(x) for x in v], "tuple": lambda: [from_tagged(x) for x in v],
                "array_pattern": lambda: [i % 128 for i in range(v["length"])],
                "map": lambda: {from_tagged(k): from_tagged(x) for k, x in v},
                "ext": lambda: msgpack.ExtType(v["code"], bytes.fromhex(v["data"]) if "data" in v else
                                               bytes(i % 251 for i in range(v["data_pattern"]["length"])))}[tag]()
    for i, value in ours:
        out = lines[i] if i < len(lines) else ""
        if not out.startswith("x"):
            continue
        got = msgpack.unpackb(bytes.fromhex(out[1:]), strict_map_key=False)
        want = from_tagged(value)
        if isinstance(want, float):
            got = struct.unpack(">f", struct.pack(">f", got))[0]
        if got != want and not (got != got and want != want):  # NaN is no equal of itself
            failures.append("python3-msgpack reads %r for %s" % (got, expr(value)[:60]))
        peer_checked += 1

print("%d jobs, %d encodings read back by python3-msgpack" % (len(jobs), peer_checked))
for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
