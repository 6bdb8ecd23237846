# Results built in a short buffer first and moved to the heap when they
# outgrow it: every length around the switch, by each way of building text.
for n in (0, 1, 47, 48, 49, 126, 127, 128, 129, 130, 255, 256, 1000):
    s = "x" * n
    r = [
        "{}|".format(s),
        "{:>{}}".format(s, n + 2),
        "%s." % s,
        "%-*s;" % (n + 1, s),
        "%r" % s,
        str([s]),
        repr(s),
        f"<{s}>",
        "{0}{0}".format(s),
        "%s%s" % (s, s),
    ]
    print(n, [len(t) for t in r], [t[-3:] for t in r], len(set(r)))

# A value whose text grows past the buffer in many small pieces.
items = list(range(60))
print(len(str(items)), str(items)[-12:])
print(len("%s" % (items,)), "{}".format(tuple(items))[-8:])
print("".join(["{}:{:03d}".format(i, i * 7) for i in range(40)])[-20:])
# Builders that keep a result made by another: the pieces stay intact after
# many collections.
import gc
keep = ["{}-{}".format("ab" * k, k) for k in range(100)]
gc.collect()
print(sum(len(k) for k in keep), keep[99][-6:], keep[0])
b = b"%s|%d" % (b"q" * 200, 5)
print(len(b), b[-4:])
