# Throughput of the data modules, in the dialect and in CPython alike: each
# line is "<name> <microseconds per run>". tools/bench-data runs it under
# both, with the zlib stream of the text on standard input, and prints the
# ratios.
import hashlib
import sys
import json
import time
import zlib

try:
    import aesio

    def ctr(key, iv, data):
        out = bytearray(len(data))
        aesio.AES(key, aesio.MODE_CTR, iv).encrypt_into(data, out)
        return out
except ImportError:
    from Cryptodome.Cipher import AES
    from Cryptodome.Util import Counter

    def ctr(key, iv, data):
        return AES.new(key, AES.MODE_CTR, counter=Counter.new(128, initial_value=int.from_bytes(iv, "big"))).encrypt(
            data)


def bench(name, fn, runs):
    fn()
    t0 = time.monotonic_ns()
    for _ in range(runs):
        fn()
    print(name, (time.monotonic_ns() - t0) // 1000 // runs)


records = []
for i in range(1500):
    records.append({"id": i, "name": "sensor-%04d" % i, "value": i * 0.25, "ok": i % 3 == 0,
                    "tags": ["alpha", "beta", "gamma"][: i % 4], "pos": [i % 17, i % 23, -i],
                    "note": "line with \"quotes\" and a tab\t" if i % 5 == 0 else None})
doc = json.dumps(records)
text = "".join("line %05d: the quick brown fox jumps over the lazy dog\n" % i for i in range(6000)).encode()
# The compressed text comes from the runner (the board only decompresses).
packed = bytes.fromhex(sys.stdin.readline().strip())
blob = bytes(range(256)) * 4096  # 1 MiB
key = bytes(range(16))
iv = bytes(16)
print("sizes", len(doc), len(text), len(packed), len(blob))

bench("json.dumps", lambda: json.dumps(records), 5)
bench("json.loads", lambda: json.loads(doc), 5)
bench("zlib.decompress", lambda: zlib.decompress(packed), 10)
bench("sha256", lambda: hashlib.new("sha256", blob).digest(), 3)
bench("aes-ctr", lambda: ctr(key, iv, blob), 3)
