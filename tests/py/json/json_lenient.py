# The decoder's deliberately lenient rules and its error situations.
import io
import json

print(json.loads('[1 2 3]'))
print(json.loads('{"a" 1}'))
print(json.loads('[,1,,2,]'))
print(json.loads('{"a"::1,,}'))
print(json.loads('[1}'), json.loads('{"a": 1]'))
print(json.loads('"\\x\\q"'), json.loads('"raw\ttab"'))
print(json.loads(',:1'))
for bad in ['[1]]', '[1', '', '   ', ']', '{"a"}', '{"a": 1, "b"}', 'tru', 'nul', 'True', '[1] x', '1 2',
            '"abc', '"\\u12"', '"\\u12g4"', '+1', '.5', 'Infinity', '[NaN]', "'a'", '[-]', '1.2.3',
            b'"\xff"', b'"\xc3"', b'\xef\xbb\xbf[]']:
    try:
        print(repr(bad), json.loads(bad))
    except ValueError as e:
        print(repr(bad), "ValueError")

# Two values read from one stream in turn; the stream stays just after each.
s = io.StringIO('[1, 2]{"b": [3]}   "end"')
print(json.load(s), json.load(s), json.load(s))
s = io.BytesIO(b'{"k": 1} tail')
print(json.load(s), s.read())
try:
    json.load(io.StringIO('  '))
except ValueError:
    print("ValueError at end of stream")


class Chunks:
    # Any object with readinto is read through a small buffer.
    def __init__(self, data):
        self.data = data

    def readinto(self, buf):
        n = min(len(buf), len(self.data))
        buf[:n] = self.data[:n]
        self.data = self.data[n:]
        return n


print(json.load(Chunks(b'[' + b'"0123456789",' * 20 + b'true]')) == ["0123456789"] * 20 + [True])

out = io.StringIO()
print(json.dump({"a": [1, 2]}, out, separators=(",", ":")), out.getvalue())
for bad_call in [lambda: json.dump(1, 5), lambda: json.dumps({1, 2}), lambda: json.dumps([b"x"]),
                 lambda: json.dumps(1, separators=(",",)), lambda: json.dumps(1, separators=(",", 2)),
                 lambda: json.loads(5), lambda: json.dumps(object())]:
    try:
        bad_call()
    except (TypeError, ValueError) as e:
        print(type(e).__name__)

# Nesting far beyond what the heap holds ends in MemoryError, and the
# interpreter goes on working.
try:
    json.loads("[" * 200000)
except MemoryError:
    print("MemoryError")
except ValueError:
    print("ValueError")
print(json.loads("[" * 50 + "]" * 50) is not None)
print(json.loads("1e999"), json.loads("-1e999"), json.loads("1e-999"))
