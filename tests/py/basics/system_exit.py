# SystemExit ends the program with its status.
import sys

try:
    sys.exit(5)
except SystemExit as e:
    print("caught", e.args)
print("exiting")
sys.exit(3)
print("not reached")
