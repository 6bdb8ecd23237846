# bytes: construction, indexing, methods shared with str, hex/fromhex.
def run(cases):
    for name, f in cases:
        try:
            r = f()
        except Exception as e:
            r = type(e).__name__
        print(name, repr(r))


class WithBytes:
    def __bytes__(self):
        return b"conv"


run([
    ("empty", lambda: bytes()),
    ("from int", lambda: bytes(3)),
    ("from neg", lambda: bytes(-1)),
    ("from list", lambda: bytes([1, 2, 255])),
    ("from range", lambda: bytes(range(65, 70))),
    ("from big item", lambda: bytes([256])),
    ("from neg item", lambda: bytes([-1])),
    ("from str", lambda: bytes("é", "utf-8")),
    ("from bytes", lambda: bytes(b"ab")),
    ("from dunder", lambda: bytes(WithBytes())),
    ("from bad", lambda: bytes(1.5)),
    ("from gen", lambda: bytes(x for x in (104, 105))),
    ("two args not str", lambda: bytes(b"a", "utf-8")),
    ("index", lambda: b"abc"[1]),
    ("index neg", lambda: b"abc"[-1]),
    ("index out", lambda: b"abc"[3]),
    ("slice", lambda: b"abcdef"[1:4]),
    ("slice step", lambda: b"abcdef"[::-2]),
    ("iter", lambda: list(b"\x00\x7f\xff")),
    ("len", lambda: len(b"\x00\x01")),
    ("repr", lambda: repr(b"a'\n\x00\xff\\")),
    ("repr dq", lambda: repr(b"it's")),
    ("str", lambda: str(b"ab")),
    ("find", lambda: b"a\xc3\xa9".find(b"\xa9")),
    ("find str", lambda: b"abc".find("b")),
    ("count empty", lambda: b"\x80\x81".count(b"")),
    ("split", lambda: b"a b  c".split()),
    ("split sep", lambda: b"a,b".split(b",")),
    ("rsplit", lambda: b"a,b,c".rsplit(b",", 1)),
    ("join", lambda: b"-".join([b"a", b"b"])),
    ("join bad", lambda: b"-".join(["a"])),
    ("replace", lambda: b"aXbX".replace(b"X", b"yy")),
    ("strip", lambda: b"  x ".strip()),
    ("upper", lambda: b"abc".upper()),
    ("startswith", lambda: b"abc".startswith(b"ab")),
    ("partition", lambda: b"k=v".partition(b"=")),
    ("center", lambda: b"ab".center(6)),
    ("decode", lambda: b"\xc3\xa9".decode()),
    ("decode enc", lambda: b"abc".decode("utf-8")),
    ("hex", lambda: b"\x01\xff".hex()),
    ("hex empty", lambda: b"".hex()),
    ("hex sep", lambda: b"\x01\xff\x10".hex(":")),
    ("fromhex", lambda: bytes.fromhex("01 ff")),
    ("fromhex upper", lambda: bytes.fromhex("ABcd")),
    ("fromhex odd", lambda: bytes.fromhex("1")),
    ("fromhex bad", lambda: bytes.fromhex("zz")),
    ("concat", lambda: b"ab" + b"cd"),
    ("concat str", lambda: b"ab" + "cd"),
    ("repeat", lambda: b"ab" * 2),
    ("compare", lambda: (b"a" < b"b", b"ab" < b"a", b"a" == b"a", b"a" == "a")),
    ("in", lambda: (b"b" in b"abc", 98 in b"abc")),
    ("in str", lambda: "a" in b"abc"),
    ("hash eq", lambda: hash(b"abc") == hash(b"abc")),
    ("dict key", lambda: {b"k": 1}[b"k"]),
    ("pct", lambda: b"%s-%d" % (b"x", 5)),
    ("isdigit", lambda: b"123".isdigit()),
    ("lower", lambda: b"ABC".lower()),
])

# Results equal to a bytearray self are new objects (it is mutable).
ba = bytearray(b"xy")
for r in (ba.strip(), ba.replace(b"z", b"q"), ba.replace(b"x", b"q", 0), ba.center(1), bytearray().lower(),
          ba.partition(b"=")[0], bytearray(b"-").join([ba]), ba.lstrip(b"q"), ba.rpartition(b"=")[2]):
    print(r, r is ba)
