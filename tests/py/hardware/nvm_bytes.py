# microcontroller.nvm: the non-volatile bytes in their flash partition.
import array
import microcontroller
import nvm

n = microcontroller.nvm
print(type(n).__name__, isinstance(n, nvm.ByteArray), len(n), bool(n))
# A fresh flash image is erased.
print(n[0], n[-1], n[0:4], n[4090:5000], n[5000:], n[-2:])

# Writes, and the bytes around them left as they were.
n[0:2] = b"ab"
n[4094:4096] = bytearray(b"yz")
n[10:12] = memoryview(b"mv")
n[12] = 7
n[-4] = 0x41
n[13:15] = array.array("B", [1, 2])
n[20:20] = b""
print(n[0:3], n[0], n[-4096], n[4090:], n[8:16])
n[0:2] = b"\xff\x00"
print(n[0:3])

# A buffer returned by a read is a copy: changing it leaves the flash alone.
b = n[0:2]
b[0] = 1
print(b, n[0:2])


def attempt(label, f):
    try:
        f()
        print(label, "no error")
    except Exception as e:
        print(label, type(e).__name__, e)


def store(i, v):
    n[i] = v


def delete(i):
    del n[i]


attempt("byte 256", lambda: store(0, 256))
attempt("byte -1", lambda: store(0, -1))
attempt("byte str", lambda: store(0, "a"))
attempt("longer", lambda: store(slice(0, 2), b"abc"))
attempt("shorter", lambda: store(slice(0, 2), b"a"))
attempt("clamped", lambda: store(slice(4095, 5000), b"ab"))
attempt("list", lambda: store(slice(0, 2), [1, 2]))
attempt("str", lambda: store(slice(0, 2), "ab"))
attempt("wide", lambda: store(slice(0, 2), array.array("h", [1])))
attempt("step read", lambda: n[0:4:2])
attempt("step write", lambda: store(slice(0, 4, 2), b"ab"))
attempt("index 4096", lambda: n[4096])
attempt("index -4097", lambda: n[-4097])
attempt("store 4096", lambda: store(4096, 1))
attempt("index str", lambda: n["a"])
attempt("delete", lambda: delete(0))
# Nothing above changed the bytes.
print(n[0:3], n[4094:], n[8:16])
