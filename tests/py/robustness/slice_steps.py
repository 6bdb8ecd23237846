# Slices whose step or bounds lie at the limits of a machine word: the item
# count and the running index must not overflow (they did for list, str and
# bytes slices with a step near 2**31).
import array

BIG = 2**31 - 1
steps = [BIG, -BIG, -BIG - 1, BIG - 1, 2**30, -2**30, 3, -3]
bounds = [None, 0, 1, -1, BIG, -BIG - 1]
# (tuple, bytearray, array and memoryview slices take step 1 only)
seqs = [[1, 2, 3, 4], "abcd", "aébc", b"abcd", range(1, 5)]
for s in seqs:
    out = []
    for step in steps:
        for start in bounds:
            for stop in bounds:
                r = s[start:stop:step]
                out.append(len(r))
                if len(r):
                    out.append(r[0])
    print(type(s).__name__, out)
for s in [(1, 2, 3, 4), bytearray(b"abcd"), array.array("i", [1, 2, 3, 4]), memoryview(b"abcd")]:
    print(type(s).__name__, [len(s[a:b]) for a in bounds for b in bounds])
