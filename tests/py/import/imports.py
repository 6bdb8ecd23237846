# Modules, packages, relative imports, from-import, sys.modules and import
# errors.
import sys

import helper_mod
import helper_mod as again
print(helper_mod.value, helper_mod.double(4), again is helper_mod, helper_mod.__name__)
print("helper_mod" in sys.modules, sys.modules["helper_mod"] is helper_mod)

from helper_mod import value, double as dbl
print(value, dbl(5))

import pkg
print(pkg.pkg_value, pkg.sub.name, pkg.__name__)

import pkg.sub
import pkg.rel
print(pkg.rel.sub is pkg.sub, pkg.rel.sub_name, pkg.rel.deep.where)

# from a package, a submodule that is not yet an attribute is imported.
from pkg import lazy
print(lazy.lazy, pkg.lazy is lazy)

import pkg.inner.deep as deep
print(deep.__name__, deep.where)

# A directory without __init__.py is a namespace package.
import nspkg.nsmod
print(nspkg.nsmod.ns)

# A module file wins over a directory of the same name without __init__.
import shadow
print(shadow.kind)

# Circular imports see the partly built module.
import circ_a
print(circ_a.a_late, circ_a.circ_b.b_saw_late)

for name in ["no_such_module", "pkg.no_such", "helper_mod.nothing"]:
    try:
        __import__(name)
    except ImportError:
        print("ImportError", name)

try:
    from helper_mod import missing_name
except ImportError:
    print("ImportError from-import")

# A module that raises while loading is not left in sys.modules.
for attempt in range(2):
    try:
        import broken
    except ValueError:
        print("ValueError", "broken" in sys.modules)

try:
    from . import helper_mod
except ImportError:
    print("ImportError relative at top level")

try:
    __import__("helper_mod", None, None, None, -1)
except ValueError:
    print("ValueError negative level")

# import * takes the public names only.
from helper_mod import *
print(double(21), "_private" in dir())

# A source file wins over a compiled file of the same name.
import pair
print(pair.which)

# A file on the drive replaces an extensible built-in module.
import json
print(json.marker)

# Names with empty components or path separators name no module.
for bad in ["...", "a..b", ".a", "helper_mod.", "pkg/sub", "../import/helper_mod", "x\x00y"]:
    try:
        __import__(bad)
        print("imported", bad)
    except ImportError:
        print("ImportError")

# Entries of sys.path are searched in order; the list can be changed.
try:
    import extra_mod
except ImportError:
    print("ImportError before the path is added")
sys.path.append("extra_dir")
import extra_mod
print(extra_mod.where)
sys.path.remove("extra_dir")

# A syntax error in a module propagates, and the module is not kept.
try:
    import bad_syntax
except SyntaxError:
    print("SyntaxError", "bad_syntax" in sys.modules)
