# Expectation hand-written: checks this interpreter's table layout against a
# model of its open-addressing rules (CPython's tables differ).
# Large tables, many deletions (tombstones) and re-insertions, string, int
# and tuple keys, dicts and sets: iteration order must be exactly the slot
# order the model gives.
SIZES = [0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167, 223,
         293, 389, 521, 691, 919, 1223, 1627, 2161, 3229]
DEAD = object()


def next_size(n):
    for s in SIZES:
        if s >= n:
            return s
    return (n + n // 2) | 1


class Model:
    def __init__(self):
        self.table = []

    def start(self, k):
        return (hash(k) & 0xFFFFFFFF) % len(self.table)

    def find(self, k):
        n = len(self.table)
        if n == 0:
            return -1, -1
        pos = self.start(k)
        avail = -1
        for _ in range(n):
            e = self.table[pos]
            if e is None:
                return -1, (avail if avail >= 0 else pos)
            if e is DEAD:
                if avail < 0:
                    avail = pos
            elif e == k:
                return pos, -1
            pos = (pos + 1) % n
        return -1, avail

    def rehash(self):
        old = self.table
        self.table = [None] * next_size(len(old) + 1)
        for e in old:
            if e is not None and e is not DEAD:
                self.add(e)

    def add(self, k):
        while True:
            found, avail = self.find(k)
            if found >= 0:
                return
            if avail >= 0:
                self.table[avail] = k
                return
            self.rehash()

    def remove(self, k):
        found, _ = self.find(k)
        if found < 0:
            return False
        n = len(self.table)
        self.table[found] = None if self.table[(found + 1) % n] is None else DEAD
        return True

    def order(self):
        return [e for e in self.table if e is not None and e is not DEAD]


SYL = ["ka", "lo", "mi", "ne", "ru", "ta", "vo", "shi", "an", "el", "or", "ux"]
seed = 12345


def rnd(n):
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    return (seed >> 8) % n


class P:
    # Objects the table must compare by calling __eq__ (their hashes collide).
    def __init__(self, v):
        self.v = v

    def __hash__(self):
        return self.v % 50

    def __eq__(self, other):
        return isinstance(other, P) and other.v == self.v


def make_key(kind):
    x = rnd(4000)
    if kind == 3:
        return P(x) if x % 3 else x
    if kind == 0:
        return SYL[x % 12] + SYL[(x // 12) % 12] + SYL[(x // 144) % 12]
    if kind == 1:
        return x - 2000
    return (x % 7, SYL[x % 12], x // 7)


def run(kind, as_set, n_ops, keep):
    m = Model()
    c = set() if as_set else {}
    added = []
    for i in range(n_ops):
        op = rnd(10)
        if op < 6 or len(added) < 4:
            k = make_key(kind)
            m.add(k)
            if as_set:
                c.add(k)
            else:
                c[k] = i
            added.append(k)
        else:
            k = added[rnd(len(added))]
            gone = m.remove(k)
            if as_set:
                if gone:
                    c.remove(k)
                else:
                    c.discard(k)
            else:
                if gone:
                    del c[k]
                else:
                    c.pop(k, None)
        if i % 97 == 0:
            hit = make_key(kind)
            f, _ = m.find(hit)
            if (hit in c) != (f >= 0):
                return "membership differs at op %d" % i
    if list(c) != m.order():
        return "order differs"
    if len(c) != len(m.order()):
        return "size differs"
    # A copy must behave as the original under the same further changes.
    d = c.copy()
    for k in added[:keep]:
        if m.remove(k):
            if as_set:
                d.remove(k)
            else:
                del d[k]
    for k in added[-keep:]:
        m.add(k)
        if as_set:
            d.add(k)
        else:
            d[k] = 0
    if list(d) != m.order():
        return "copy order differs"
    return "ok %d" % len(d)


for kind in range(4):
    for as_set in (False, True):
        print(kind, as_set, run(kind, as_set, 1500, 200))

# popitem leaves tombstones that later insertions must reuse in order.
m = Model()
d = {}
for i in range(700):
    k = "k%d" % (i * 7 % 1000)
    m.add(k)
    d[k] = i
same = True
for i in range(250):
    k, v = d.popitem()
    first = m.order()[0]
    same = same and k == first
    m.table[m.table.index(first)] = DEAD  # popitem always leaves a tombstone
for i in range(300):
    k = "n%d" % i
    m.add(k)
    d[k] = i
print("popitem", same, list(d) == m.order(), len(d))
