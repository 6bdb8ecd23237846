# Expected output hand-written: modules are also found in /lib (sys.path is
# ["", "/", "/lib"]; the program's folder is mounted at "/").
import sys
import lib_only_mod
print(sys.path, lib_only_mod.NAME)
