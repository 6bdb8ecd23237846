# Objects that share or view the bytes of a short string made at run time,
# with the string itself dropped: the bytes must stay intact while the heap
# is churned (the heap-stress build collects at every allocation and fills
# freed memory).
import gc


def churn():
    junk = [("j%d" % i) * 3 for i in range(200)]
    gc.collect()
    return len(junk)


class Shout:
    def __init__(self, k):
        self.k = k

    def __str__(self):
        return "s%d!" % self.k

    def __repr__(self):
        return "R" + str(self.k) * 3


views = [memoryview(bytes([97 + k % 26]) * (k + 1)) for k in range(40)]
slices = [memoryview(b"%d-%d" % (k, k * k))[1:] for k in range(20)]
texts = [str(bytes([65 + k % 26]) * (k + 2), "utf-8") for k in range(40)]
decoded = [(b"x%dy" % k).decode() for k in range(20)]
encoded = [bytes("e%d" % k, "utf-8") for k in range(20)]
encoded2 = [("\xe9%d" % k).encode() for k in range(20)]
iters = [iter("it%d" % k) for k in range(20)]
churn()
print(bytes(views[0]), bytes(views[39]), sum(len(v) for v in views), all(bytes(v) == bytes([97 + k % 26]) * (k + 1) for k, v in enumerate(views)))
print([bytes(s) for s in slices[:4]], bytes(slices[19]), slices[5][0], slices[5][-1])
print(texts[0], texts[39], all(t == chr(65 + k % 26) * (k + 2) for k, t in enumerate(texts)))
print(decoded[:3], decoded[19], encoded[:2], encoded[19], encoded2[3])
print(["".join(it) for it in iters][:3], [next(iter("q%d" % k)) for k in range(3)])

# The printed text of fresh strings written into larger results.
shouts = [Shout(k) for k in range(30)]
churn()
print(str(shouts[:3]), "{} {!r} {:>6}".format(shouts[4], shouts[5], str(shouts[6])))
print("%s|%r|%5s" % (shouts[7], shouts[8], shouts[9]), f"{shouts[10]}{shouts[11]!r}")
print("".join(str(s) for s in shouts))
print(len(repr(shouts)), repr(shouts)[-30:])
for s in shouts[:3]:
    print(s, repr(s), sep="/")

# Pieces of pieces: every result still reads right after churning.
line = "  " + " ".join("w%d" % k for k in range(30)) + "  "
parts = line.strip().split(" ")
heads = [p[:2] for p in parts]
tails = [p[1:] for p in parts]
glued = [a + b for a, b in zip(heads, tails)]
churn()
print(parts[:3], heads[-3:], tails[-3:], glued == [p[:2] + p[1:] for p in parts], sum(map(len, glued)))
