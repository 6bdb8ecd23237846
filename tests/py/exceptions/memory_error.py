# Expected output written by hand: exhausting the interpreter's heap (which
# CPython on a host cannot do in reasonable time) must still deliver a
# MemoryError that the program can catch, and the program goes on.
hoard = []
try:
    while True:
        hoard.append([0] * 1000)
except MemoryError as e:
    hoard = None
    print("caught", type(e).__name__)

# Afterwards exceptions with messages are made normally again.
try:
    raise ValueError("after")
except ValueError as e:
    print(e.args)
