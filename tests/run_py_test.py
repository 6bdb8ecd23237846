#!/usr/bin/env python3
"""Runs one script test: `ostrel run NAME.py` must print exactly NAME.exp.

    run_py_test.py [--timeout SECONDS] OSTREL NAME.py   (default 120 s)

A test may carry a NAME.args file (extra arguments to ostrel run, one line;
"{tmp}" in it stands for a fresh temporary folder, e.g. for a flash image)
and a NAME.stdin file (the console input; otherwise there is none).
The expected exit status is 0 unless the .exp ends with a line
"# exit: N" (that line is not part of the expected output).

The .exp is CPython's output (tools/regen-exp.py rewrites it) unless the
test is listed in py/dialect_cases.txt, where it is written by hand; a
failure says which.
"""
import os
import subprocess
import sys
import tempfile


HERE = os.path.dirname(os.path.abspath(__file__))


def is_dialect_case(script):
    rel = os.path.relpath(os.path.abspath(script), os.path.join(HERE, "py"))
    with open(os.path.join(HERE, "py", "dialect_cases.txt")) as f:
        return any(line.split()[0] == rel for line in f if line.strip() and not line.startswith("#"))


def main():
    args = sys.argv[1:]
    timeout = 120
    if args[:1] == ["--timeout"]:
        timeout = int(args[1])
        args = args[2:]
    ostrel, script = args[0], args[1]
    base = os.path.splitext(script)[0]
    with open(base + ".exp", "rb") as f:
        expected = f.read()
    want_status = 0
    lines = expected.split(b"\n")
    if len(lines) >= 2 and lines[-2].startswith(b"# exit: ") and lines[-1] == b"":
        want_status = int(lines[-2][8:])
        expected = b"\n".join(lines[:-2]) + b"\n"
    extra = []
    if os.path.exists(base + ".args"):
        with open(base + ".args") as f:
            extra = f.read().split()
    stdin = b""
    if os.path.exists(base + ".stdin"):
        with open(base + ".stdin", "rb") as f:
            stdin = f.read()
    with tempfile.TemporaryDirectory(prefix="ostrel-py-") as tmp:
        extra = [a.replace("{tmp}", tmp) for a in extra]
        proc = subprocess.run([ostrel, "run"] + extra + [os.path.basename(script)], cwd=os.path.dirname(script),
                              input=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
    ok = proc.stdout == expected and proc.returncode == want_status
    if not ok:
        sys.stdout.write(f"exit status {proc.returncode}, wanted {want_status}\n")
        if is_dialect_case(script):
            print("(the expected output is written by hand: a dialect case in tests/py/dialect_cases.txt)")
        else:
            print("(the expected output is CPython's: tools/regen-exp.py rewrites it)")
        import difflib
        for line in difflib.unified_diff(expected.decode(errors="replace").splitlines(),
                                         proc.stdout.decode(errors="replace").splitlines(),
                                         "expected", "got", lineterm=""):
            print(line)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
