# Reads a count, then jobs from standard input, one a line:
#   D <use_list 0/1> x<hex>   unpack the bytes, print the value's canonical form
#   P <expression>            pack the value, print x<hex of the encoding>
# Any exception prints "err <type>".
import io
import msgpack
import struct
import sys
from msgpack import ExtType


def F(h):
    return struct.unpack(">f", bytes.fromhex(h))[0]


def BP(n):
    return bytes(i % 251 for i in range(n))


def SP(unit, n):
    return (unit * (n // len(unit) + 1))[:n]


def AP(n):
    return [i % 128 for i in range(n)]


def canon(v):
    t = type(v)
    if v is None:
        return "n"
    if v is True:
        return "t"
    if v is False:
        return "F"
    if t is int:
        return "i%d" % v
    if t is float:
        return "f" + struct.pack(">f", v).hex()
    if t is str:
        return "s" + v.encode().hex()
    if t is bytes:
        return "b" + v.hex()
    if t is list:
        return "[" + ",".join(canon(x) for x in v) + "]"
    if t is tuple:
        return "(" + ",".join(canon(x) for x in v) + ")"
    if t is dict:
        return "{" + ",".join(sorted(canon(k) + ":" + canon(x) for k, x in v.items())) + "}"
    if t is ExtType:
        return "e%d:%s" % (v.code, bytes(v.data).hex())
    return "?" + repr(v)


for _ in range(int(sys.stdin.readline())):
    kind, _, rest = sys.stdin.readline().rstrip("\n").partition(" ")
    try:
        if kind == "D":
            use_list, data = rest.split(" ")
            print(canon(msgpack.unpack(io.BytesIO(bytes.fromhex(data[1:])), use_list=use_list == "1")))
        else:
            s = io.BytesIO()
            msgpack.pack(eval(rest), s)
            print("x" + s.getvalue().hex())
    except Exception as e:
        print("err", type(e).__name__)
