# Expected output written by hand: usys, sys.path at start, module printing,
# __file__ and the empty-sys.path rule are this system's own.
import sys
import usys

print(usys is sys, sys.path)
import helper_mod

print(helper_mod.__file__, helper_mod)
print(sys, type(sys).__name__)
import pkg.sub

print(pkg.__path__, pkg.sub.__file__)

# With an empty sys.path only built-in modules are found, loaded ones are
# bypassed.
saved = sys.path
sys.path = []
try:
    import helper_mod as h2
except ImportError:
    print("only built-ins")
import gc

print(type(gc).__name__)
sys.path = saved
import helper_mod as h3

print(h3 is helper_mod)


# A module-level __getattr__ answers names the module lacks.
import getattr_mod

print(getattr_mod.anything, getattr_mod.real)

# Stores on built-in modules: builtins goes to the override dictionary.
import builtins

builtins.my_global = 7
print(my_global)
del builtins.my_global
try:
    my_global
except NameError:
    print("NameError")
try:
    sys.new_attr = 1
except AttributeError:
    print("AttributeError")
