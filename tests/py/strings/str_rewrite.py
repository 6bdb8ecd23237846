# replace, strip, splitlines and join over a table of cases: empty and
# non-empty old, counts around the number of matches kept from the search
# pass, whole-character insertion, the default whitespace set and given
# sets, every line end.
for t in ["", "a", "ab", "abc", "a\xe9b", "\xe9\xe9\xe9", "xaxax", "aaaa"]:
    for old in ["", "a", "x", "aa", "\xe9", "ax"]:
        row = []
        for new in ["", "-", "[]", "\xe9"]:
            for cnt in [-1, 0, 1, 2, 3, 100]:
                row.append(t.replace(old, new, cnt))
        print(repr(t), repr(old), row)
long = "ka lo ka mi " * 30
for cnt in (-1, 0, 1, 15, 16, 17, 30, 31, 100):
    r = long.replace("ka", "[K]", cnt)
    print(cnt, r.count("[K]"), len(r), r[-12:])
print(len(long.replace(" ", "")), long.replace("ka lo", "") == "ka mi " * 30 or long.replace("ka lo", "")[:20])
print(b"abcabc".replace(b"b", b"XY"), bytearray(b"abab").replace(b"a", b""), b"ab".replace(b"", b"-"))

for t in ["", " ", "  a  ", "\t\n\r\v\fa b\f\v\r\n\t", "a", " \xe9 ", "\xe9", "x\xe9\xe9", "-|-a|-"]:
    print(repr(t.strip()), repr(t.lstrip()), repr(t.rstrip()), repr(t.strip("-| ")), repr(t.strip("\xe9x")))
print(b" \x0bq\x0c ".strip(), bytearray(b"  z ").rstrip(), b"--a--".lstrip(b"-"))

for t in ["", "a", "a\n", "a\nb", "a\r\nb\rc\n", "\n\n", "\r\r\n\n", "x\r", "  spaced  \n" * 3]:
    print(repr(t), t.splitlines(), t.splitlines(True))
print(b"a\r\nb".splitlines(), bytearray(b"q\nr").splitlines(keepends=True))

words = ["w%d" % i for i in range(12)] + ["", "\xe9", "longer-than-eight"]
for sep in ["", " ", ", ", "-long separator-"]:
    print(repr(sep.join(words)), len(sep.join(words[:1])), sep.join([]) == "")
print(b"/".join([b"a", b"bc", b""]), bytearray(b"+").join([b"x", bytearray(b"y")]), " ".join(iter(["i", "t"])))
