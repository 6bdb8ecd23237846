# Without a flash chip the non-volatile bytes fail with a clear error.
import microcontroller

n = microcontroller.nvm
print(len(n))
for f in (lambda: n[0], lambda: n[0:2]):
    try:
        f()
    except RuntimeError as e:
        print("RuntimeError", e)
try:
    n[0] = 1
except RuntimeError as e:
    print("RuntimeError", e)
