# Expected output written by hand: the traceback format of this system.
def f():
    raise KeyError("missing")


print("before")
f()
print("never")
