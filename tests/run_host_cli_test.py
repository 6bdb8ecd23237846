#!/usr/bin/env python3
"""The host program's own habits: program output on standard output and
sys.stderr with uncaught tracebacks on standard error, exit statuses, a
clear refusal of files that cannot be run, and --help.

    run_host_cli_test.py OSTREL
"""
import os
import subprocess
import sys
import tempfile


def run(ostrel, args, cwd):
    p = subprocess.run([ostrel] + args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def main():
    ostrel = os.path.abspath(sys.argv[1])
    failures = []

    def check(what, cond):
        if not cond:
            failures.append(what)

    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "prog.py"), "w") as f:
            f.write('import sys\nprint("out 1")\nsys.stderr.write("err 1\\n")\n'
                    'print("err 2", file=sys.stderr)\nprint("out 2")\nraise ValueError("boom")\n')
        rc, out, err = run(ostrel, ["run", "prog.py"], d)
        check("stdout holds only program output", out == "out 1\nout 2\n")
        check("stderr holds sys.stderr and the traceback",
              err.startswith("err 1\nerr 2\nTraceback (most recent call last):\n") and err.endswith("ValueError: boom\n"))
        check("status 1 after an uncaught exception", rc == 1)

        with open(os.path.join(d, "ok.py"), "w") as f:
            f.write('print("fine")\n')
        rc, out, err = run(ostrel, ["run", "ok.py"], d)
        check("normal end", (rc, out, err) == (0, "fine\n", ""))

        os.mkdir(os.path.join(d, "folder"))
        for cmd in ("run", "dis"):
            rc, out, err = run(ostrel, [cmd, "folder"], d)
            check(cmd + " of a folder is refused", rc == 2 and out == "" and "Is a directory" in err)
            rc, out, err = run(ostrel, [cmd, "missing.py"], d)
            check(cmd + " of a missing file is refused", rc == 2 and out == "" and "No such file" in err)
        rc, out, err = run(ostrel, ["run", os.path.join(d, "folder") + "/"], d)
        check("a folder path with a slash is refused", rc == 2 and err != "")

        for flag in ("--help", "-h"):
            rc, out, err = run(ostrel, [flag], d)
            check(flag + " exits 0", rc == 0 and err == "")
            for word in ("run", "dis", "--ram", "--help"):
                check(flag + " names " + word, word in out)
        rc, out, err = run(ostrel, ["bogus"], d)
        check("an unknown command is a usage error", rc == 2 and "usage" in err)

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
