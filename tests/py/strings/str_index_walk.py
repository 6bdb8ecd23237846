# Character positions over ASCII runs of every length next to characters of
# two to four bytes: indexing, slicing and find count characters.
pieces = ["", "a", "ab", "abc", "abcd", "abcde", "abcdefghi", "\xe9", "\u20ac", "\U0001f600"]
texts = []
for p in pieces:
    for q in pieces:
        texts.append(p + q + p)
for t in texts:
    n = len(t)
    idx = [t[i] for i in range(-n, n)]
    sl = [t[i:j] for i in range(-1, n + 2, 2) for j in range(0, n + 2, 3)]
    finds = [t.find(c) for c in ("a", "e", "\xe9", "\u20ac", "\U0001f600", "bc", "i")]
    rfinds = [t.rfind(c) for c in ("a", "\xe9", "bc", "\U0001f600")]
    print(repr(t), n, "".join(idx) == t + t if n else idx, len(sl), sl[-3:], finds, rfinds, t.index(t), t.count("a"))
try:
    "abcd\xe9"[6]
except IndexError:
    print("IndexError")
print("abcdefgh"[3:17], "abcdefgh\xe9xyz"[8:10], "\xe9abcdefgh"[5:], "abc"[1:100])
