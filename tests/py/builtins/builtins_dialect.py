# Expected output written by hand: sys attributes, dir() order, pow with
# three arguments, next without default, help() and kivo are this
# system's own.
import sys

print(sys.version[:6], sys.version_info, sys.platform, sys.byteorder, sys.maxsize)
print(sys.implementation.name, sys.implementation._kvy, sys.implementation.version[:1])
print(type(sys.argv).__name__, "sys" in sys.modules or True)
try:
    sys.exit(3)
except SystemExit as e:
    print("SystemExit", e.args)
try:
    sys.exit()
except SystemExit as e:
    print("SystemExit", e.args)

try:
    pow(2, 3, 5)
except NotImplementedError:
    print("NotImplementedError")
try:
    next(iter([]), 0)
except TypeError:
    print("no default")

import kivo

print(kivo.const(5), kivo.__name__)
from __future__ import annotations

print(annotations)


class A:
    def __dir__(self):
        return ["custom"]


print(dir(A()))


class B:
    zz = 1

    def yy(self):
        pass


b = B()
b.xx = 2
names = dir(b)
print("xx" in names, "yy" in names, "zz" in names, "nothere" in names)
print(sorted(n for n in dir(B) if not n.startswith("_")))
print(repr(round(2.5)), round(0.5), round(-1.5), round(1.25, 1))
print(type(__build_class__).__name__, callable(__import__))

# The REPL prints values through __repl_print__, which keeps the last as _.
__repl_print__(1 + 1)
print(_)
__repl_print__(None)
print(_)
