# Lookups of each key kind (interned and heap strings, small ints, tuples,
# user objects) in long probe runs, mixed with changes between a read and
# a write of the same key: popitem, del, copy, clear, and an __eq__ that
# adds keys while a lookup walks the table.
SYL = ["ka", "lo", "mi", "ne", "ru", "ta", "vo", "shi"]
ws = [SYL[i % 8] + SYL[(i * 3) % 8] + str(i % 5) for i in range(300)]

d = {}
for w in ws:
    d[w] = d.get(w, 0) + 1
print(len(d), sum(d.values()), sorted(d.items())[:4])

for w in ws[:40]:
    v = d.get(w)
    if len(d) > 5:
        d.popitem()
    d[w] = v
print(d[ws[39]] == v, ws[39] in d)

for i in range(60):
    k = 'zz' + str(i)
    miss = k in d
    if ws[i * 3 % 300] in d:
        del d[ws[i * 3 % 300]]
    d[k] = miss
print(d['zz0'], 'zz0' in d, all(('zz' + str(i)) in d for i in range(60)))

for i in range(30):
    k = 'cp' + str(i)
    d.get(k)
    e = d.copy()
    e[k] = 1
    d[k] = 2
print(len(d) == len(e), e['cp29'], d['cp29'], 'cp29' in d.copy())

f = dict.fromkeys(ws[:50], 1)
k = ws[10]
f.get(k)
f.clear()
print(k in f, f.get(k))
for w in ws[50:100]:
    f[w] = 0
print(k in f, len(f))

# same text as heap string and interned name
g = {'kalo1': 'interned'}
print(g.get('ka' + 'lo' + '1'), ('ka' + 'lo1') in g)
g['ka' + 'lo' + '1'] = 'heap'
print(len(g), g['kalo1'])

t = {}
for i in range(400):
    t[(i % 7, i % 11, ws[i % 300])] = i
print(len(t), t[(0, 0, ws[0])], (1, 2) in t, (6, 10, ws[76]) in t)
t[(1.0, 0, ws[0])] = 'f'
print(t[(1, 0, ws[0])] if (1, 0, ws[0]) in t else 'absent', (True, 0, ws[0]) in t)

h = {}
for i in range(200):
    if i % 7 in h:
        h[i % 7] += 1
    else:
        h[i % 7] = 1
    h.pop(i % 5, None)
print(sorted(h.items()))


class E:
    def __init__(self, v, d):
        self.v = v
        self.d = d

    def __hash__(self):
        return 1

    def __eq__(self, o):
        if isinstance(o, E) and self.d is not None:
            self.d['mut' + str(self.v)] = 1
        return isinstance(o, E) and o.v == self.v


m = {}
for i in range(20):
    m[E(i, m if i % 3 == 0 else None)] = i
print(sorted(k if isinstance(k, str) else 'E' + str(k.v) for k in m))
print(m.get(E(7, None)), E(25, None) in m)

s = set(ws[:150])
u = set(ws[150:])
print(len(s & u), len(s | u), len(s - u), len(s ^ u), len(frozenset(s) & u))
print(sorted(s & u) == sorted(x for x in s if x in u), sorted(s ^ u) == sorted((s - u) | (u - s)))
