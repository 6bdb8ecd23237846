#!/usr/bin/env python3
"""Compare the Cortex-M0 image's flash and static RAM with the baseline.

    tools/check-size.py [ELF]            compare (default build-arm/ostrel-m0.elf)
    tools/check-size.py --update [ELF]   write the image's figures as the new baseline

Flash is what the image stores (code, read-only data and the initial values
of .data); static RAM is .data plus .bss, which comes straight out of the
port heap's share of the board's 264 KiB. The baseline is
tests/arm/size_baseline.txt. Growth beyond FLASH_MARGIN or RAM_MARGIN bytes
fails: a change that needs more raises the baseline deliberately, in the
same commit, with --update. Smaller figures pass and say by how much, so the
baseline can be lowered the same way.
"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASELINE = os.path.join(ROOT, "tests", "arm", "size_baseline.txt")
DEFAULT_ELF = os.path.join(ROOT, "build-arm", "ostrel-m0.elf")
# About 1% of the image: room for small fixes, not for a feature.
FLASH_MARGIN = 2048
# Static RAM is taken from the port heap byte for byte; a few words of new
# state pass, a buffer does not.
RAM_MARGIN = 256


def measure(elf):
    out = subprocess.check_output(["arm-none-eabi-size", "-B", elf], text=True)
    text, data, bss = (int(x) for x in out.splitlines()[1].split()[:3])
    return {"flash": text + data, "ram": data + bss}


def read_baseline():
    figures = {}
    with open(BASELINE) as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if len(line) == 2:
                figures[line[0]] = int(line[1])
    return figures


def main():
    args = sys.argv[1:]
    update = "--update" in args
    args = [a for a in args if a != "--update"]
    elf = args[0] if args else DEFAULT_ELF
    if not os.path.exists(elf):
        sys.exit("check-size: %s not found (build it with tools/dev.sh arm)" % elf)
    now = measure(elf)
    if update:
        with open(BASELINE, "w") as f:
            f.write("# Cortex-M0 image size baseline (bytes), written by tools/check-size.py --update\n")
            f.write("flash %d\nram %d\n" % (now["flash"], now["ram"]))
        print("check-size: baseline set to flash %d, ram %d" % (now["flash"], now["ram"]))
        return 0
    base = read_baseline()
    failed = False
    for key, margin in (("flash", FLASH_MARGIN), ("ram", RAM_MARGIN)):
        delta = now[key] - base[key]
        verdict = "ok"
        if delta > margin:
            verdict = "GROWN beyond the %d-byte margin" % margin
            failed = True
        elif delta < 0:
            verdict = "ok, smaller than the baseline (lower it with tools/check-size.py --update)"
        print("check-size: %-5s %7d bytes (baseline %d, %+d): %s" % (key, now[key], base[key], delta, verdict))
    if failed:
        print("check-size: if the growth is intended, raise the baseline in the same change: "
              "tools/check-size.py --update", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
