# MessagePack: the integer forms, every value kind both ways, ExtType,
# default and ext_hook, and what bad streams and data give.
import io
import msgpack
from msgpack import ExtType


def enc(v, **kw):
    s = io.BytesIO()
    msgpack.pack(v, s, **kw)
    return s.getvalue()


def dec(b, **kw):
    return msgpack.unpack(io.BytesIO(b), **kw)


for v in [0, 127, 128, 200, 255, -1, -31, -32, -128, -129, 32767, 32768, -32768, -32769, (1 << 30) - 1, -(1 << 30)]:
    print(v, enc(v).hex(), dec(enc(v)) == v)
for v in [None, True, False, 1.5, -0.25, "", "a" * 31, "b" * 32, "é", b"", b"\x00\xff", bytearray(b"ba"),
          [], [1, [2, [3]]], (4, 5), {}, {"k": [1, None]}, ExtType(1, b"x"), ExtType(2, b"abc"), ExtType(127, b"")]:
    b = enc(v)
    print(repr(v), b.hex()[:24], repr(dec(b)))
print(enc("c" * 300)[:3].hex(), enc(b"d" * 300)[:3].hex(), enc(list(range(20)))[:3].hex(), enc(ExtType(3, b"e" * 16))[:2].hex())
print(dec(enc([1, [2, (3,)]]), use_list=False))
print(dec(enc(ExtType(5, b"ab")), ext_hook=lambda code, data: (code, data)))
print(dec(bytes.fromhex("d4ff01")))  # a negative code read back
print(dec(bytes.fromhex("cb3ff8000000000000")), dec(bytes.fromhex("cfffffffffffffffff")), dec(bytes.fromhex("d3ffffffffffffff00")))

# Values without an encoding of their own.
for v in [1 << 40, -(1 << 31), 1.5j, {1, 2}, object()]:
    try:
        enc(v)
    except ValueError:
        print("ValueError")
print(dec(enc(1 << 40, default=str)), dec(enc([1 << 40], default=lambda o: [o >> 20, o & 0xfffff])))
try:
    enc(1 << 40, default=lambda o: o)  # default's result gets no second default
except ValueError:
    print("ValueError")

e = ExtType(10, b"data")
print(e.code, e.data, e == ExtType(10, b"data"), e == ExtType(11, b"data"))
e.code = 127
e.data = b"new"
print(e)
for bad in [lambda: ExtType(128, b""), lambda: ExtType(-1, b""), lambda: setattr(e, "code", 128), lambda: ExtType(1, 5)]:
    try:
        bad()
    except (ValueError, AttributeError, TypeError) as exc:
        print(type(exc).__name__)
print(e.code)

# End of stream, truncated data, unassigned type bytes, huge lengths.
for h in ["", "c1", "a3616263"[:-2], "92", "db" + "ffffffff", "db" + "000000ff" + "41" * 10, "dd" + "ffffffff",
          "df" + "7fffffff" + "0101", "c6" + "ffffffff" + "00", "cd00"]:
    try:
        print(dec(bytes.fromhex(h)))
    except (EOFError, ValueError) as exc:
        print(h[:10], type(exc).__name__)
for bad in [lambda: msgpack.pack(1, 5), lambda: msgpack.unpack(5)]:
    try:
        bad()
    except OSError:
        print("OSError")

# Several values one after another on one stream.
s = io.BytesIO()
for v in [1, "two", [3]]:
    msgpack.pack(v, s)
s.seek(0)
print(msgpack.unpack(s), msgpack.unpack(s), msgpack.unpack(s))

# Nesting from the data is bounded by the machine stack, not a crash.
try:
    dec(b"\x91" * 20000 + b"\x01")
except RuntimeError:
    print("RuntimeError")
print(dec(b"\x91" * 50 + b"\x01") is not None)
