# Methods and operators over short and long text, ASCII and not: the
# word-at-a-time and one-walk routines must agree with the plain rules at
# every length and alignment.
b = bytes(range(256))
for k in range(0, 12):
    for off in range(4):
        t = b[off:off + k]
        print(k, off, t.upper().hex(), t.lower().hex())
print(b.upper() == bytes(i - 32 if 97 <= i <= 122 else i for i in range(256)))
print(b.lower() == bytes(i + 32 if 65 <= i <= 90 else i for i in range(256)))
print(bytearray(b"aZ09{@").upper(), "Mixed Case 123 ~".upper(), "ECOLE Ete".lower())

# split without and with a separator, with limits, around the number of
# pieces kept from the first walk.
for n in (0, 1, 2, 31, 32, 33, 34, 64, 65, 200):
    words = ["w%d" % i for i in range(n)]
    spaced = " \t".join(words) + "\n "
    csv = ",".join(words)
    for limit in (-1, 0, 1, 31, 32, 33, 100):
        a = spaced.split(None, limit)
        c = csv.split(",", limit)
        d = csv.split(",w", limit)
        print(n, limit, len(a), a[-1:], len(c), c[-1:], len(d), d[-1:])
print("  a  b  ".split(), "  a  b  ".split(None, 1), "a,b,,c".split(","), ",".split(","), "".split(","))
print(bytearray(b"x y  z").split(), bytearray(b"1,2,3").split(b","), b" q ".split(), b"a--b--".split(b"--"))

# in, find, count, replace with needles of one, two and more bytes.
hay = "kalomi nerutavo shianel orux bedofigu " * 3
for needle in ("k", "u", "z", " ", "ka", "ux", "gu", "zz", "shi", "orux b", "", hay, hay + "x"):
    print(repr(needle[:8]), needle in hay, hay.find(needle), hay.rfind(needle), hay.count(needle),
          len(hay.replace(needle, "[]")) if needle else None)
for ch in "aeiouxyz":
    print(ch, ch in "aeiou", ch in "", ch in "aeiou" * 5, ch in "é" + ch)
try:
    1 in "abc"
except TypeError:
    print("TypeError")
print("é" in "café", "\xe9" in "cafe\u0301", "" in "", b"b" in b"abc", "ab" in "abc")

# + on str values: empty operands give the other operand back.
x = "abc"
print(x + "" is x, "" + x is x, x + "d", "é" + "ü", len(x * 40 + x * 40))
s = ""
for w in ["ka", "lo", "", "mi"] * 10:
    s += w[0] if w else ""
print(s, len(s))
