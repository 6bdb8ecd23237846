# Word counting, integer histograms, tuple-keyed grids and set algebra over
# fresh data each round, with the previous round's results still alive: the
# live data stays near half the board's heap while short-lived strings and
# tuples churn around it, and dict and set tables keep growing to several
# kilobytes. A heap that left no room for such tables would raise
# MemoryError part way through.
ROUNDS = 40
WORDS = 1000
SYL = ["ka", "lo", "mi", "ne", "ru", "ta", "vo", "shi",
       "an", "el", "or", "ux", "be", "do", "fi", "gu"]


def make_words(x, n):
    words = []
    for i in range(n):
        x = (x * 75 + 74) % 65537
        w = SYL[x % 16] + SYL[(x >> 4) % 16]
        if x & 768:
            w += SYL[(x >> 8) % 4]
        words.append(w)
    return words, x


def rounds():
    chk = 0
    seed = 4242
    keep = None
    for r in range(ROUNDS):
        words, seed = make_words(seed, WORDS)
        counts = {}
        for w in words:
            counts[w] = counts.get(w, 0) + 1
        hist = {}
        for w in words:
            hist[len(w) * 1000 + ord(w[0]) * 7 + ord(w[-1])] = w
        cells = {}
        for i in range(len(words)):
            w = words[i]
            cells[(len(w), ord(w[1]) % 13, i % 17)] = i
        links = 0
        for a, b, c in cells:
            if (a, b + 1, c) in cells:
                links += 1
        first = set(words[:WORDS // 2])
        second = set(words[WORDS // 2:])
        both = first & second
        either = first | second
        chk = (chk * 31 + len(counts) + sum(counts.values()) + len(hist)
               + len(cells) + links + len(both) * 3 + len(either)) % 1000003
        # the previous round's data stays alive until this point
        keep = (words, counts, hist, first, second, both, either)
    return chk, len(keep)


print(rounds())
