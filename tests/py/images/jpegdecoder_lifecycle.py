# JpegDecoder without a file system: a buffer source, one decode per open,
# scaled output into a corner, argument checks, damaged data.
import displayio
import jpegio

# A 13x7 greyscale JPEG written by Pillow.
JPEG = bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb0043000503040404030504040405050506070c08070707070f0b0b09"
    "0c110f1212110f111113161c1713141a1511111821181a1d1d1f1f1f13172224221e241c1e1f1effc0000b080007000d0101"
    "1100ffc4001f0000010501010101010100000000000000000102030405060708090a0bffc400b51000020103030204030505"
    "04040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a"
    "25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a8384858687"
    "88898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2"
    "e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffda0008010100003f00b5e22f0af8c35ff0f693a75d35beab06876e2db4bb76"
    "f2a331478452b90ab9f9635e5989f97d7addf047c28d62ea3b91ae68b6d60a9b3c82b2a36fceeddd19b18c2fa75affd9"
)
d = jpegio.JpegDecoder()
b = displayio.Bitmap(16, 10, 65536)
try:
    d.decode(b)
except RuntimeError:
    print("decode before open: RuntimeError")
print(d.open(JPEG))
d.decode(b, x=2, y=2)
print(hex(b[0]), hex(b[2 * 16 + 2]), hex(b[8 * 16 + 14]), hex(b[9 * 16 + 15]))
try:
    d.decode(b)
except RuntimeError:
    print("second decode: RuntimeError")
print(d.open(bytearray(JPEG)))
d.decode(b, scale=3, x=14, y=0)
print(hex(b[14]), hex(b[15]), hex(b[16 + 14]))
for kw in ({"scale": 4}, {"x": 17}, {"y": -1}, {"x1": 3, "x2": 2}):
    d.open(JPEG)
    try:
        d.decode(b, **kw)
    except ValueError:
        print("ValueError", sorted(kw))
try:
    d.decode(5)
except TypeError:
    print("TypeError bitmap")
for bad in (b"", b"\x89PNG\r\n\x1a\n", JPEG[:100], JPEG[:-8]):
    try:
        d.open(bad)
        d.decode(b)
        print("decoded")
    except RuntimeError:
        print("RuntimeError", len(bad))
