#!/usr/bin/env python3
"""Generate the compressed user-visible messages from the texts the sources use.

    makemessages.py QSTR_IDS_H NAMES_FILE OUT_H [sources or @listfile ...]

Scans the sources for KV_ERROR_TEXT("...") (adjacent literals are joined, C
escapes decoded) and writes one header holding:
  - the shared decoding tables: `kv_msg_lengths` (number of codes of each
    bit length), `kv_msg_values` (the symbols in code order),
    `kv_msg_wlencount` (dictionary words of each length from 2 up) and
    `kv_msg_words` (the words, grouped by length, shortest first);
  - one specialisation of kv_msg_data<N> per message: the decompressed
    length L, then the canonical-Huffman bit stream, most significant bit
    first;
  - kv_msg_index(text), evaluated by the compiler only: it maps a message's
    text to its N, so that KV_ERROR_TEXT("...") becomes the address of the
    compressed bytes and no plain text reaches the program. A text the scan
    did not see does not compile.

Symbols: a byte value is a character; 128 + w names dictionary word w;
1 is followed by 11 bits n and stands for the interned string n + 1. The
encoder chooses the dictionary greedily by estimated saving, then parses
each message for the fewest bits (characters, words or interned strings)
and builds the code from the counts, a few rounds until the sizes settle.
Only messages a program uses are linked into it: each is an inline
constant of its own.

The output is rewritten only when its content changes.
"""
import ast
import collections
import heapq
import os
import re
import sys

MAX_TEXT = 255  # the length byte
MIN_WORD, MAX_WORD = 2, 11
QSTR_REF = 1
QSTR_BITS = 11
WORD_BASE = 128

LITERAL_RE = re.compile(r'"((?:[^"\\\n]|\\.)*)"', re.S)
USE_RE = re.compile(r"\bKV_ERROR_TEXT\s*\(")
QSTR_ID_RE = re.compile(r"^\s*KV_QSTR_(\w*) = (\d+),$", re.M)


def c_unescape(body, where):
    out = []
    i = 0
    simple = {"n": 10, "t": 9, "r": 13, "0": 0, "\\": 92, '"': 34, "'": 39, "a": 7, "b": 8, "f": 12, "v": 11,
              "?": 63, "e": 27}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(ord(c))
            i += 1
            continue
        n = body[i + 1]
        if n == "x":
            j = i + 2
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(body[i + 2:j], 16))
            i = j
        elif n in "01234567":
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            out.append(int(body[i + 1:j], 8))
            i = j
        elif n in simple:
            out.append(simple[n])
            i += 2
        else:
            sys.exit("%s: unsupported escape \\%s in a message" % (where, n))
    text = bytes(out).decode("utf-8")
    if "\0" in text:
        sys.exit("%s: a message may not hold a NUL" % where)
    return text


def skip_space(src, i):
    while i < len(src):
        if src[i].isspace():
            i += 1
        elif src.startswith("//", i):
            i = src.find("\n", i)
            i = len(src) if i < 0 else i
        elif src.startswith("/*", i):
            i = src.index("*/", i) + 2
        else:
            break
    return i


def collect(paths):
    texts = set()
    for path in paths:
        with open(path, encoding="utf-8") as f:
            src = f.read()
        for m in USE_RE.finditer(src):
            i = skip_space(src, m.end())
            parts = []
            while True:
                lm = LITERAL_RE.match(src, i)
                if not lm:
                    break
                parts.append(c_unescape(lm.group(1), path))
                i = skip_space(src, lm.end())
            # Not a literal (the macro's own definition, a forwarding
            # helper): nothing to collect; a literal-less use does not
            # compile.
            if not parts or src[i] != ")":
                continue
            text = "".join(parts)
            if len(text.encode("utf-8")) > MAX_TEXT:
                sys.exit("%s: message longer than %d bytes: %r" % (path, MAX_TEXT, text))
            texts.add(text)
    return sorted(texts)


def load_qstrs(ids_path, names_path):
    """Interned strings by text, with the id the 11-bit reference can name."""
    specials = {}
    with open(names_path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                ident, lit = line.split(None, 1)
                specials[ident] = ast.literal_eval(lit)
    with open(ids_path, encoding="utf-8") as f:
        ids = QSTR_ID_RE.findall(f.read())
    out = {}
    for ident, num in ids:
        num = int(num)
        text = specials.get(ident, ident)
        if 1 <= num <= 1 << QSTR_BITS and ident not in ("number_of", "NULL") and len(text) >= 4:
            out.setdefault(text, num)
    return out


# --- dictionary --------------------------------------------------------------

def substrings(run):
    for i in range(len(run)):
        for n in range(MIN_WORD, min(MAX_WORD, len(run) - i) + 1):
            yield run[i:i + n]


def choose_words(texts, max_words):
    """Greedy: the substring whose replacement saves the most estimated bits,
    again and again. Messages are lists of plain runs; a chosen word splits
    the runs that hold it."""
    runs = [[t] for t in texts]
    counts = collections.Counter()
    by_sub = collections.defaultdict(set)
    for k, r in enumerate(runs):
        for run in r:
            for s in substrings(run):
                counts[s] += 1
                by_sub[s].add(k)
    words = []
    char_bits, word_bits = 5.0, 8.5

    def score(s):
        return counts[s] * (len(s) * char_bits - word_bits) - 8 * len(s)

    # Best first; entries go stale as counts fall and are re-scored when
    # they come to the top (a score only falls, except for the substrings
    # a split creates anew, which are pushed when counted).
    heap = [(-score(s), s) for s in counts]
    heapq.heapify(heap)
    while len(words) < max_words and heap:
        neg, best = heapq.heappop(heap)
        current = score(best) if best in counts else 0
        if current <= 0:
            continue
        if current != -neg:
            heapq.heappush(heap, (-current, best))
            continue
        words.append(best)
        touched = set()
        for k in list(by_sub[best]):
            for run in runs[k]:
                for s in substrings(run):
                    counts[s] -= 1
                    if counts[s] <= 0:
                        del counts[s]
                    by_sub[s].discard(k)
            new = []
            for run in runs[k]:
                new.extend(p for p in run.split(best) if p)
            runs[k] = new
            for run in new:
                for s in substrings(run):
                    counts[s] += 1
                    by_sub[s].add(k)
                    touched.add(s)
        for s in touched:
            if s in counts:
                heapq.heappush(heap, (-score(s), s))
    return words


# --- coding ------------------------------------------------------------------

def parse(text, word_ids, qstrs, cost):
    """The cheapest symbol sequence for text under cost (symbol -> bits)."""
    n = len(text)
    best = [0.0] + [float("inf")] * n
    step = [None] * (n + 1)
    for i in range(n):
        if best[i] == float("inf"):
            continue
        c = ord(text[i])
        options = [(1, (c,), cost.get(c, 12.0))]
        for m in range(MIN_WORD, min(MAX_WORD, n - i) + 1):
            w = word_ids.get(text[i:i + m])
            if w is not None:
                options.append((m, (w,), cost.get(w, 12.0)))
        for q, num in qstrs.get(text[i:i + 2], ()):
            if text.startswith(q, i):
                options.append((len(q), (QSTR_REF, num), cost.get(QSTR_REF, 12.0) + QSTR_BITS))
        for m, syms, bits in options:
            if best[i] + bits < best[i + m]:
                best[i + m] = best[i] + bits
                step[i + m] = (i, syms)
    out = []
    j = n
    while j > 0:
        i, syms = step[j]
        out.append(syms)
        j = i
    out.reverse()
    return out


def huffman_lengths(freq):
    """Code length of each symbol (at least 1 bit)."""
    if len(freq) == 1:
        return {next(iter(freq)): 1}
    heap = [(f, i, (s,)) for i, (s, f) in enumerate(sorted(freq.items()))]
    heapq.heapify(heap)
    depth = collections.Counter()
    tie = len(heap)
    while len(heap) > 1:
        f1, _, a = heapq.heappop(heap)
        f2, _, b = heapq.heappop(heap)
        for s in a + b:
            depth[s] += 1
        heapq.heappush(heap, (f1 + f2, tie, a + b))
        tie += 1
    return dict(depth)


def canonical(lengths):
    """(values in code order, count per length, code of each symbol)."""
    order = sorted(lengths, key=lambda s: (lengths[s], s))
    max_len = max(lengths.values())
    counts = [0] * max_len
    for s in order:
        counts[lengths[s] - 1] += 1
    codes = {}
    code = 0
    prev = lengths[order[0]]
    for s in order:
        code <<= lengths[s] - prev
        prev = lengths[s]
        codes[s] = (code, lengths[s])
        code += 1
    return order, counts, codes


def encode(texts, words, qstr_index, cost, rounds):
    word_ids = {w: WORD_BASE + i for i, w in enumerate(words)}
    for _ in range(rounds):
        parsed = {t: parse(t, word_ids, qstr_index, cost) for t in texts}
        freq = collections.Counter()
        for seq in parsed.values():
            for syms in seq:
                freq[syms[0]] += 1
        lengths = huffman_lengths(freq)
        cost = {s: float(n) for s, n in lengths.items()}
    return parsed, lengths, cost


def bitstream(seq, codes):
    bits = []
    for syms in seq:
        code, n = codes[syms[0]]
        bits.append(format(code, "0%db" % n))
        if syms[0] == QSTR_REF:
            bits.append(format(syms[1] - 1, "0%db" % QSTR_BITS))
    s = "".join(bits)
    s += "0" * (-len(s) % 8)
    return bytes(int(s[i:i + 8], 2) for i in range(0, len(s), 8))


def build(texts, qstrs):
    highest = max((ord(c) for t in texts for c in t), default=0)
    if highest > 255:
        sys.exit("a message character above U+00FF cannot be coded: %r" % chr(highest))
    # Character codes above 127 share the symbol space with the words.
    non_ascii = min((ord(c) for t in texts for c in t if ord(c) >= WORD_BASE), default=256)
    words = choose_words(texts, non_ascii - WORD_BASE)
    qstr_index = collections.defaultdict(list)
    for q, num in qstrs.items():
        qstr_index[q[:2]].append((q, num))
    parsed, _, cost = encode(texts, words, qstr_index, {}, 3)
    # Words the final parse never uses are dropped (and the rest renumbered).
    used = {syms[0] - WORD_BASE for seq in parsed.values() for syms in seq if syms[0] >= WORD_BASE and
            syms[0] < WORD_BASE + len(words)}
    word_cost = {w: cost.get(WORD_BASE + i, 12.0) for i, w in enumerate(words)}
    words = [w for i, w in enumerate(words) if i in used]
    words.sort(key=lambda w: (len(w), w))
    # The costs carry over to the renumbered words.
    cost = {s: c for s, c in cost.items() if s < WORD_BASE}
    cost.update({WORD_BASE + i: word_cost[w] for i, w in enumerate(words)})
    parsed, lengths, _ = encode(texts, words, qstr_index, cost, 2)
    values, counts, codes = canonical(lengths)
    data = {t: bytes([len(t.encode("utf-8"))]) + bitstream(parsed[t], codes) for t in texts}
    return words, values, counts, data


# --- checking ----------------------------------------------------------------

def decode(blob, counts, values, words, qstr_texts):
    """The decompressor, as the firmware runs it."""
    length = blob[0]
    pos = [8]

    def bit():
        b = (blob[pos[0] >> 3] >> (7 - (pos[0] & 7))) & 1
        pos[0] += 1
        return b

    out = bytearray()

    def put(v):
        if WORD_BASE <= v < WORD_BASE + len(words):
            for ch in words[v - WORD_BASE].encode("latin-1"):
                put(ch)
        else:
            out.extend(chr(v).encode("utf-8"))

    while len(out) < length:
        code, limit, base, k = 0, counts[0], counts[0], 0
        while True:
            code = 2 * code + bit()
            k += 1
            if code < limit:
                sym = values[base + code - limit]
                break
            limit = 2 * limit + counts[k]
            base += counts[k]
        if sym == QSTR_REF:
            n = 0
            for _ in range(QSTR_BITS):
                n = 2 * n + bit()
            out.extend(qstr_texts[n + 1].encode("utf-8"))
        else:
            put(sym)
    return out.decode("utf-8")


# --- output ------------------------------------------------------------------

def c_string(text):
    out = []
    for b in text.encode("utf-8"):
        ch = chr(b)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 32 <= b < 127 and ch != "?":
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def fnv1a(text):
    h = 2166136261
    for b in text.encode("utf-8"):
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def byte_list(bs):
    return ", ".join(str(b) for b in bs)


def header(texts, words, values, counts, data):
    h = ["// Generated by tools/makemessages.py from the KV_ERROR_TEXT uses of the sources. Do not edit.",
         "#pragma once", "", "#include <cstddef>", "#include <cstdint>", "",
         "// %d messages, %d bytes plain, %d compressed (length bytes included), tables %d bytes." % (
             len(texts), sum(len(t.encode()) + 1 for t in texts), sum(len(d) for d in data.values()),
             len(counts) + len(values) + len(words) + sum(len(w) for w in words) + MAX_WORD - MIN_WORD + 1),
         "",
         "inline constexpr uint8_t kv_msg_lengths[%d] = {%s};" % (len(counts), byte_list(counts)),
         "inline constexpr uint8_t kv_msg_values[%d] = {%s};" % (len(values), byte_list(values)),
         "inline constexpr uint8_t kv_msg_wlencount[%d] = {%s};" % (
             MAX_WORD - MIN_WORD + 1, byte_list(sum(1 for w in words if len(w) == n)
                                                for n in range(MIN_WORD, MAX_WORD + 1))),
         "inline constexpr uint8_t kv_msg_word_count = %d;" % len(words),
         "inline constexpr uint8_t kv_msg_words[%d] = {%s};" % (
             max(1, sum(len(w) for w in words)), byte_list(ord(c) for w in words for c in w) or "0"),
         "",
         "template <int N>",
         "struct kv_msg_data;"]
    for n, t in enumerate(texts):
        h.append("template <> struct kv_msg_data<%d> { static constexpr uint8_t bytes[%d] = {%s}; };" % (
            n, len(data[t]), byte_list(data[t])))
    h += ["",
          "// Not constexpr: reaching it at compile time stops the compilation.",
          "int kv_msg_text_was_not_collected_by_the_build();",
          "",
          "consteval uint32_t kv_msg_hash(const char *s, size_t n) {",
          "    uint32_t h = 2166136261u;",
          "    for (size_t i = 0; i < n; ++i) {",
          "        h = (h ^ static_cast<uint8_t>(s[i])) * 16777619u;",
          "    }",
          "    return h;",
          "}",
          "",
          "consteval bool kv_msg_same(const char *a, size_t n, const char *b, size_t m) {",
          "    if (n != m) {",
          "        return false;",
          "    }",
          "    for (size_t i = 0; i < n; ++i) {",
          "        if (a[i] != b[i]) {",
          "            return false;",
          "        }",
          "    }",
          "    return true;",
          "}",
          "",
          "consteval int kv_msg_index(const char *s, size_t n) {",
          "    switch (kv_msg_hash(s, n)) {"]
    by_hash = collections.defaultdict(list)
    for n, t in enumerate(texts):
        by_hash[fnv1a(t)].append(n)
    for hv in sorted(by_hash):
        h.append("        case 0x%08xu:" % hv)
        for n in by_hash[hv]:
            t = texts[n]
            h.append("            if (kv_msg_same(s, n, %s, %d)) {" % (c_string(t), len(t.encode("utf-8"))))
            h.append("                return %d;" % n)
            h.append("            }")
        h.append("            break;")
    h += ["    }", "    return kv_msg_text_was_not_collected_by_the_build();", "}", ""]
    return "\n".join(h)


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def main():
    if len(sys.argv) < 4:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    ids_path, names_path, out_h = sys.argv[1:4]
    sources = []
    for a in sys.argv[4:]:
        if a.startswith("@"):
            with open(a[1:]) as f:
                sources += [l.strip() for l in f.read().replace(";", "\n").splitlines() if l.strip()]
        else:
            sources.append(a)
    texts = collect(sources)
    qstrs = load_qstrs(ids_path, names_path)
    words, values, counts, data = build(texts, qstrs)
    qstr_texts = {num: text for text, num in qstrs.items()}
    for t in texts:
        got = decode(data[t], counts, values, words, qstr_texts)
        assert got == t, (t, got)
    write_if_changed(out_h, header(texts, words, values, counts, data))
    return 0


if __name__ == "__main__":
    sys.exit(main())
