# json.dumps output that CPython reads back, and json.loads of standard text.
import json

for v in [None, True, False, 0, -1, 1 << 40, 123456789012345678901234567890, 1.5, -0.25, "", "a\"b\\c",
          "tab\tnl\ncr\r", "\x01\x1f", [], [1, [2, [3]]], (1, "two"), {"k": [None]}, {}]:
    s = json.dumps(v)
    print(s, json.loads(s) == (list(v) if isinstance(v, tuple) else v))

print(json.dumps([1, {"a": 2}], separators=(",", ":")))
print(json.dumps([1, 2], separators=(";", "=")))
print(json.dumps({"a": [1, None]}, separators=(",", ":")))

for text in ['1.5e3', '-0', '0.5', '1E2', '[1, 2.25, -3]', '{"a": {"b": {"c": []}}}', '"\\u00e9"',
             '"\\ud83d\\ude00x"'[:0] + '"\\u20ac"', '  [ true , false , null ]  ', '"\\/\\\\\\""', b'[1]',
             bytearray(b'{"x": "y"}')]:
    v = json.loads(text)
    print(type(v).__name__, v)
print(json.loads('123456789012345678901234567890') == 123456789012345678901234567890)
print(len(json.loads('"\\u00e9"')), len(json.loads('"\\u00e9"').encode()))
# Non-ASCII text is written as UTF-8 and control characters without a
# short escape as \\u escapes; both read back the same.
for v in ["é€😀", "bs\bff\f"]:
    print(json.loads(json.dumps(v)) == v)
