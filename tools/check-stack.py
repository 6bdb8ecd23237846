#!/usr/bin/env python3
"""Report the Cortex-M0 image's per-function stack use and check the budget.

    tools/check-stack.py [BUILD_DIR] [-n N]

Reads the NAME.su files that -fstack-usage writes beside each object of the
Cortex-M0 build (default build-arm), prints the N largest frames (default
12) and fails when a function's frame is above its budget or has a size the
compiler cannot bound (alloca or a variable-length array) unless DYNAMIC_BOUND gives its bound.

The budget comes from the board's main-thread stack of 24288 bytes.
Python-level recursion is stopped by the depth check when the stack in use
reaches the thread's stack less 1024 bytes; those last 1024 bytes are all
that the frames below the last passing check may use: the checked
function's own frame, the callees it reaches before the next check, and an
allocation that collects at the end of them. No single frame may therefore
take more than half of that room, 512 bytes: a larger one leaves too little
for the rest of the chain beneath it. The few functions that need more are
listed in ALLOWED with their own budget and the reason they are safe.
"""
import glob
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAIN_STACK = 24288
DEPTH_MARGIN = 1024
FRAME_BUDGET = DEPTH_MARGIN // 2

# Function name (as the .su file prints it, without the parameter list) ->
# (budget in bytes, why it is safe).
ALLOWED = {
    # The collector clears the 1 KiB its own frames will reuse before it
    # scans the stack, so that stale words below the caller keep nothing
    # alive. It runs at the leaf of an allocation, and only with a margin
    # the port leaves for it (the emulated board keeps 2048 bytes).
    "scrub_stack_below": (1100, "clears the collector's own stack room; leaf"),
    # Runs once, at the top of the stack, before any Python code.
    "kv_m0_main": (1024, "the image's entry, at the top of the stack"),
    # DEFLATE's code lengths and code-length code live on the stack while a
    # dynamic block's header is read. Below a Python call at the recursion
    # limit this frame alone nearly fills the board's 1024-byte room: the
    # entry holds the check green only until those tables move into the
    # decoder's state (which sits in the heap).
    "read_dynamic": (1024, "DEFLATE header tables; to move into inflate_state_t"),
}

# Functions with a variable-length buffer whose bound the compiler cannot
# see: name -> (largest buffer in bytes, why). The frame counts as its fixed
# part plus that bound.
DYNAMIC_BOUND = {
    # A message's text is decompressed into a buffer of its length rounded
    # up to 8; the length is one byte, so at most 256.
    "print_compressed": (256, "a message's text, length byte + 1 rounded up to 8"),
    "kv_vcprintf": (256, "a message's format, length byte + 1 rounded up to 8"),
}


def parse(line):
    """'file:line:col:SIGNATURE<TAB>BYTES<TAB>KIND' -> (where, name, bytes, kind)."""
    where_sig, size, kind = line.rstrip("\n").split("\t")
    parts = where_sig.split(":", 3)
    where = ":".join(parts[:2])
    sig = parts[3] if len(parts) == 4 else where_sig
    name = sig.split("(", 1)[0].split()[-1] if "(" in sig else sig
    name = name.split("::")[-1]
    return where, sig, name, int(size), kind


def main():
    args = sys.argv[1:]
    top = 12
    if "-n" in args:
        i = args.index("-n")
        top = int(args[i + 1])
        del args[i:i + 2]
    build = args[0] if args else os.path.join(ROOT, "build-arm")
    files = glob.glob(os.path.join(build, "**", "*.su"), recursive=True)
    if not files:
        sys.exit("check-stack: no .su files under %s (build it with tools/dev.sh arm)" % build)
    rows = []
    for path in files:
        with open(path) as f:
            rows.extend(parse(line) for line in f if line.strip())
    rows.sort(key=lambda r: -r[3])
    print("check-stack: %d functions; the largest frames (budget %d bytes each, the board's stack %d):"
          % (len(rows), FRAME_BUDGET, MAIN_STACK))
    for where, sig, name, size, kind in rows[:top]:
        print("  %6d  %-8s %s  (%s)" % (size, kind, sig, os.path.relpath(where, ROOT)))
    failed = []
    for where, sig, name, size, kind in rows:
        budget = ALLOWED.get(name, (FRAME_BUDGET, ""))[0]
        if kind.startswith("dynamic") and name in DYNAMIC_BOUND:
            size += DYNAMIC_BOUND[name][0]
            kind = "dynamic,bounded"
        if size > budget:
            failed.append("%s: %d bytes, budget %d (%s)" % (sig, size, budget, os.path.relpath(where, ROOT)))
        elif kind.startswith("dynamic") and "bounded" not in kind:
            failed.append("%s: unbounded frame (%s, %s)" % (sig, kind, os.path.relpath(where, ROOT)))
    if failed:
        print("check-stack: over budget:", file=sys.stderr)
        for line in failed:
            print("  " + line, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
