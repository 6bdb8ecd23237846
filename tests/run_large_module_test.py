#!/usr/bin/env python3
"""Large programs in the board's RAM: modules of thousands of lines compile
and run from source, and load from compiled modules, inside the port heap
the board leaves free (218384 bytes). Results are CPython's.

    run_large_module_test.py OSTREL
"""
import os
import subprocess
import sys
import tempfile

BOARD_RAM = "218384"


def flat(n, names):
    """n lines of module-level statements over at most `names` globals."""
    out = []
    for i in range(n - 1):
        j = i % names
        if i < names:
            out.append(f"v{j} = {i} + len('x{i % 7}') * 2")
        else:
            out.append(f"v{j} = v{(i * 7) % names} + {i % 100} * 2")
    out.append(f"print(v0 + v{(n - 2) % names}, v{names // 2})")
    return "\n".join(out) + "\n"


def functions(n):
    """Three-line functions, then a line calling the first and the last."""
    out = []
    nf = (n - 1) // 3
    for i in range(nf):
        out += [f"def f{i}(a, b):", f"    c = a * {i} + b", f"    return c - {i % 5}"]
    out.append(f"print(f0(1, 2) + f{nf - 1}(3, 4), f{nf // 2}(5, 6))")
    return "\n".join(out) + "\n"


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def main():
    ostrel = os.path.abspath(sys.argv[1])
    failures = []

    def check(what, cond, detail=""):
        if not cond:
            failures.append(what + (": " + detail if detail else ""))

    cases = [
        ("flat_1200_names_2000", flat(2000, 1200), True),
        ("flat_unique_names_2000", flat(2000, 2000), True),
        ("functions_2000", functions(2000), True),
        ("flat_1200_names_5000", flat(5000, 1200), False),
        ("functions_5000", functions(5000), False),
    ]
    with tempfile.TemporaryDirectory() as d:
        for name, text, from_source in cases:
            with open(os.path.join(d, name + ".py"), "w") as f:
                f.write(text)
            want = run([sys.executable, "-S", name + ".py"], d)[1]
            if from_source:
                rc, out, err = run([ostrel, "run", "--ram", BOARD_RAM, name + ".py"], d)
                check(name + " runs from source in the board's RAM", (rc, out) == (0, want), err.strip()[-200:])
            rc, out, err = run([ostrel, "compile", name + ".py", "-o", "m_" + name + ".kvy"], d)
            check(name + " compiles to a .kvy", rc == 0, err.strip()[-200:])
            with open(os.path.join(d, "load_" + name + ".py"), "w") as f:
                f.write("import m_%s\n" % name)
            rc, out, err = run([ostrel, "run", "--ram", BOARD_RAM, "load_" + name + ".py"], d)
            check(name + " loads from its .kvy in the board's RAM", (rc, out) == (0, want), err.strip()[-200:])

        # Errors in a long module name their own line once, whether they
        # come from the leading statements (compiled first) or the last.
        body = flat(1500, 1500).splitlines()
        for line_no, bad, kind in ((5, "v4 = 1 // 0", "ZeroDivisionError"), (1400, "v9 = undefined_name",
                                                                               "NameError")):
            lines = list(body)
            lines[line_no - 1] = bad
            with open(os.path.join(d, "bad.py"), "w") as f:
                f.write("\n".join(lines) + "\n")
            rc, out, err = run([ostrel, "run", "bad.py"], d)
            want_tb = 'Traceback (most recent call last):\n  File "bad.py", line %d, in <module>\n' % line_no
            check("an error at line %d is traced to it alone" % line_no,
                  rc == 1 and err.startswith(want_tb) and err.count("File ") == 1 and kind in err, err)
        for line_no, bad, kind in ((7, "return 5", "SyntaxError"), (1450, "v3 = = 2", "SyntaxError")):
            lines = list(body)
            lines[line_no - 1] = bad
            with open(os.path.join(d, "bad.py"), "w") as f:
                f.write("\n".join(lines) + "\n")
            rc, out, err = run([ostrel, "run", "bad.py"], d)
            check("a syntax error at line %d is reported there and nothing runs" % line_no,
                  rc == 1 and out == "" and ('line %d' % line_no) in err and kind in err, err)

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
