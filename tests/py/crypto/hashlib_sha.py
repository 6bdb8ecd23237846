# SHA-1 and SHA-256: published digests, digest() keeping the running state,
# and the argument rules.
import hashlib

h = hashlib.new("sha256", b"abc")
print(h.digest().hex(), h.digest_size)
print(h.digest() == h.digest())
h.update(b"def")
print(h.digest().hex())
h = hashlib.new("sha1")
print(h.digest_size, h.digest().hex())
for piece in [b"a", bytearray(b"b"), memoryview(b"c")]:
    h.update(piece)
print(h.digest().hex())
print(hashlib.new("sha256", data=b"x" * 1000).digest().hex())
for bad in [lambda: hashlib.new("md5"), lambda: hashlib.new("sha224"), lambda: hashlib.new("SHA256"),
            lambda: hashlib.new(b"sha1"), lambda: hashlib.new(1), lambda: hashlib.new("sha1").update(5),
            lambda: hashlib.new("sha1").update("text" and [1])]:
    try:
        bad()
    except (ValueError, TypeError) as e:
        print(type(e).__name__)
try:
    h.digest_size = 3
except AttributeError:
    print("AttributeError")
