# Reads a count, then lines "WBITS HEX" from standard input; prints, per
# stream, "ok <hex of the output>" or "err <type> <args>".
import sys
import zlib

for _ in range(int(sys.stdin.readline())):
    wbits, data = sys.stdin.readline().split()
    data = bytes.fromhex(data[1:])  # x in front: an empty stream
    try:
        out = zlib.decompress(data, int(wbits))
    except Exception as e:
        print("err", type(e).__name__, e.args)
        continue
    print("ok", type(out).__name__, out.hex())
