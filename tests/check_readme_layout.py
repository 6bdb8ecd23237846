#!/usr/bin/env python3
"""Checks README.md's layout table against the tree.

    tests/check_readme_layout.py [REPO_ROOT]

Every backticked name ending in "/" in the table's first column must be a
folder of the repository; one in the second column must be a folder inside
each of the row's first-column folders; and every folder of ports/ must
have a row. Prints each mismatch and exits 1 when there is one.
"""
import os
import re
import sys


def table_rows(readme):
    """The (first column, second column) pairs of the table under "## Layout"."""
    rows = []
    in_layout = False
    for line in readme.splitlines():
        if line.startswith("## "):
            in_layout = line.strip() == "## Layout"
            continue
        if in_layout and line.startswith("|") and not line.startswith("|---"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) >= 2 and cells[0] != "folder":
                rows.append((cells[0], cells[1]))
    return rows


def folders(cell):
    return [name for name in re.findall(r"`([^`]+)`", cell) if name.endswith("/")]


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    with open(os.path.join(root, "README.md")) as f:
        rows = table_rows(f.read())
    problems = []
    if not rows:
        problems.append("README.md has no layout table under \"## Layout\"")
    listed = set()
    for first, second in rows:
        tops = folders(first)
        for top in tops:
            listed.add(top.rstrip("/"))
            if not os.path.isdir(os.path.join(root, top)):
                problems.append("README.md lists `%s`, which is not a folder" % top)
        for sub in folders(second):
            for top in tops:
                if not os.path.isdir(os.path.join(root, top, sub)):
                    problems.append("README.md lists `%s` in `%s`, which is not a folder" % (sub, top))
    ports = os.path.join(root, "ports")
    if os.path.isdir(ports):
        for port in sorted(os.listdir(ports)):
            if os.path.isdir(os.path.join(ports, port)) and "ports/" + port not in listed:
                problems.append("README.md's layout table has no row for `ports/%s/`" % port)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
