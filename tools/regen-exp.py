#!/usr/bin/env python3
"""Rewrite the CPython-made expected outputs of the script tests.

    tools/regen-exp.py                 every tests/py/<area>/NAME.exp not listed as a dialect case
    tools/regen-exp.py FILE.py...      these tests only (creates a new test's NAME.exp)
    tools/regen-exp.py --check [...]   change nothing; list the .exp files CPython disagrees with

Each program runs under CPython ($PYTHON, else the interpreter running this
script) in its own folder with its NAME.stdin as input, as the test driver
runs it, with a fixed hash
seed, warnings off, a time limit and a memory limit. Its standard output is
the expected output, with the driver's "# exit: N" line after it when the
status is not 0; a program that writes to standard error is reported and
its .exp left alone (a test whose expectation is a traceback is a dialect
case). The tests listed in
tests/py/dialect_cases.txt are written by hand and never run here; naming
one is an error.
"""
import os
import resource
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TESTS = os.path.join(ROOT, "tests", "py")
DIALECT_LIST = os.path.join(TESTS, "dialect_cases.txt")
TIME_LIMIT = 120
MEMORY_LIMIT = 2 << 30


def dialect_cases():
    with open(DIALECT_LIST) as f:
        return {line.split()[0] for line in f if line.strip() and not line.startswith("#")}


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


def cpython_output(py):
    """Returns (stdout bytes, None) or (None, why it cannot be used)."""
    python = os.environ.get("PYTHON", sys.executable)
    env = dict(os.environ, PYTHONHASHSEED="0", PYTHONIOENCODING="utf-8")
    env.pop("PYTHONPATH", None)
    stdin = b""
    if os.path.exists(py[:-3] + ".stdin"):
        with open(py[:-3] + ".stdin", "rb") as f:
            stdin = f.read()
    try:
        proc = subprocess.run([python, "-W", "ignore", os.path.basename(py)], cwd=os.path.dirname(py), input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=TIME_LIMIT,
                              preexec_fn=limit_memory)
    except subprocess.TimeoutExpired:
        return None, "no end within %d s" % TIME_LIMIT
    if proc.stderr or proc.returncode < 0:
        tail = proc.stderr.decode(errors="replace").strip().splitlines()[-1:] or [""]
        return None, "exit status %d, stderr: %s" % (proc.returncode, tail[0])
    out = proc.stdout
    if proc.returncode != 0:
        # The driver's convention for an expected exit status.
        if out and not out.endswith(b"\n"):
            out += b"\n"
        out += b"# exit: %d\n" % proc.returncode
    return out, None


def main():
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    dialect = dialect_cases()
    missing = sorted(d for d in dialect if not os.path.exists(os.path.join(TESTS, d)))
    if missing:
        print("regen-exp: %s lists tests that do not exist: %s" % (DIALECT_LIST, ", ".join(missing)),
              file=sys.stderr)
        return 1
    if args:
        scripts = [os.path.abspath(a) for a in args]
    else:
        scripts = []
        for area in sorted(os.listdir(TESTS)):
            folder = os.path.join(TESTS, area)
            if os.path.isdir(folder):
                scripts += [os.path.join(folder, f) for f in sorted(os.listdir(folder))
                            if f.endswith(".py") and os.path.exists(os.path.join(folder, f[:-3] + ".exp"))]
    status = 0
    changed = 0
    ran = 0
    for py in scripts:
        rel = os.path.relpath(py, TESTS)
        if rel in dialect:
            if args:
                print("regen-exp: %s is a dialect case (its .exp is written by hand)" % rel, file=sys.stderr)
                status = 1
            continue
        ran += 1
        out, why = cpython_output(py)
        if out is None:
            print("regen-exp: %s: %s; left alone" % (rel, why), file=sys.stderr)
            status = 1
            continue
        exp = py[:-3] + ".exp"
        old = None
        if os.path.exists(exp):
            with open(exp, "rb") as f:
                old = f.read()
        if old == out:
            continue
        changed += 1
        if check:
            print("differs from CPython: %s" % os.path.relpath(exp, ROOT))
            status = 1
        else:
            with open(exp, "wb") as f:
                f.write(out)
            print("%s %s" % ("wrote" if old is None else "updated", os.path.relpath(exp, ROOT)))
    print("regen-exp: %d CPython-made expectation(s), %d %s" % (ran, changed, "differ" if check else "rewritten"))
    return status


if __name__ == "__main__":
    sys.exit(main())
