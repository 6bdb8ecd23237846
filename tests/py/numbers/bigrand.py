# Random big integers from a fixed linear congruential sequence, and an
# order-sensitive digest of results, for the big-integer tests: the same
# sequence runs here and under CPython, which makes the expected output.


class Source:
    def __init__(self, seed):
        self.seed = seed

    def bits(self, n):
        # A random integer below 2 ** n, 30 bits drawn at a time.
        v = 0
        got = 0
        while got < n:
            self.seed = (self.seed * 1103515245 + 12345) % 2147483648
            v = (v << 30) | self.seed
            got += 30
        return v >> (got - n)


class Digest:
    def __init__(self):
        self.acc = 0

    def add(self, v):
        self.acc = (self.acc * 1000003 + v % 998244353 + v.bit_length()) % 1000000007
