# Character indexing over UTF-8, slicing, iteration and repr quoting.
def run(cases):
    for name, f in cases:
        try:
            r = f()
        except Exception as e:
            r = type(e).__name__
        print(name, repr(r))


s = "aé€😀"
run([
    ("len", lambda: len(s)),
    ("len bytes", lambda: len(s.encode())),
    ("index 0", lambda: s[0]),
    ("index 2", lambda: s[2]),
    ("index -1", lambda: s[-1]),
    ("index -4", lambda: s[-4]),
    ("index 4", lambda: s[4]),
    ("index -5", lambda: s[-5]),
    ("index big", lambda: "abc"[5]),
    ("index float", lambda: "abc"[1.0]),
    ("index str", lambda: "abc"["a"]),
    ("index bool", lambda: "abc"[True]),
    ("slice", lambda: s[1:3]),
    ("slice neg", lambda: s[-2:]),
    ("slice over", lambda: "abc"[1:100]),
    ("slice empty", lambda: "abc"[2:1]),
    ("slice all", lambda: s[:]),
    ("slice step -1", lambda: s[::-1]),
    ("slice step 2", lambda: "abcdef"[::2]),
    ("slice step -2", lambda: "abcdef"[4:0:-2]),
    ("iter", lambda: [c for c in s]),
    ("find", lambda: "aé".find("é")),
    ("find after", lambda: s.find("😀")),
    ("rfind", lambda: "éaéa".rfind("é")),
    ("index uni", lambda: s.index("€")),
    ("count uni", lambda: "éé".count("")),
    ("find start", lambda: s.find("€", 2)),
    ("split uni", lambda: "a€b€c".split("€")),
    ("strip uni", lambda: "€€a€".strip("€")),
    ("replace empty uni", lambda: "é€".replace("", "-")),
    ("repr quote", lambda: repr("it's")),
    ("repr both", lambda: repr("\"'")),
    ("repr double", lambda: repr('say "hi"')),
    ("repr escapes", lambda: repr("a\nb\tc\r\\")),
    ("repr ctrl", lambda: repr("\x01\x7f")),
    ("repr nbsp", lambda: repr("\xa0")),
    ("repr eacute", lambda: repr("\xe9")),
    ("repr ls", lambda: repr("\u2028")),
    ("repr shy", lambda: repr("\xad")),
    ("str of str", lambda: str("a'b")),
    ("ord", lambda: [ord(c) for c in s]),
    ("chr", lambda: chr(8364)),
    ("compare uni", lambda: "é" > "z"),
    ("in uni", lambda: "€" in s),
    ("bytes to str", lambda: str(s.encode(), "utf-8") == s),
])
