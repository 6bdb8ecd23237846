# Container operations that call back into Python (__eq__, __lt__, __hash__)
# while walking their tables survive the callback emptying, growing or
# shrinking either container: comparison, membership, update, sort, index,
# count, remove, set algebra. Each case ends in a result or an exception.
from collections import deque

class M:
    # An element whose comparisons and hash empty or grow the victim.
    victim = None
    mode = 0
    def __init__(self, v): self.v = v
    budget = 0
    def hit(self):
        t = M.victim
        if t is None or M.budget <= 0: return
        M.budget -= 1
        if M.mode == 0:
            t.clear()
        elif M.mode == 1:
            for i in range(40):
                if isinstance(t, dict): t[M(1000 + i)] = i
                elif isinstance(t, set): t.add(M(1000 + i))
                else: t.append(M(1000 + i))
        else:
            if isinstance(t, dict):
                for k in list(t)[:1]: del t[k]
            elif isinstance(t, set):
                if t: t.pop()
            elif t: t.pop()
    def __eq__(self, o): self.hit(); return isinstance(o, M) and o.v == self.v
    def __ne__(self, o): self.hit(); return not (isinstance(o, M) and o.v == self.v)
    def __lt__(self, o): self.hit(); return self.v < getattr(o, 'v', 0)
    def __gt__(self, o): self.hit(); return self.v > getattr(o, 'v', 0)
    def __le__(self, o): self.hit(); return self.v <= getattr(o, 'v', 0)
    def __ge__(self, o): self.hit(); return self.v >= getattr(o, 'v', 0)
    def __hash__(self): return self.v % 3

def mk(kind):
    items = [M(i) for i in range(6)]
    if kind == 'list': return list(items)
    if kind == 'dict': return {m: M(m.v) for m in items}
    if kind == 'set': return set(items)
    if kind == 'deque': return deque(items, 100)
    if kind == 'tuple': return tuple(items)

ops = {
 'list': [lambda a, b: a == b, lambda a, b: a < b, lambda a, b: M(3) in a, lambda a, b: a.index(M(4)),
          lambda a, b: a.count(M(2)), lambda a, b: a.remove(M(5)), lambda a, b: a.sort(), lambda a, b: sorted(a),
          lambda a, b: a.sort(key=lambda m: m), lambda a, b: min(a), lambda a, b: max(a), lambda a, b: a + b,
          lambda a, b: a.extend(b), lambda a, b: a != b, lambda a, b: a >= b, lambda a, b: a.insert(0, M(1)),
          lambda a, b: a.sort(reverse=True), lambda a, b: tuple(a) == tuple(b), lambda a, b: tuple(a) < tuple(b)],
 'dict': [lambda a, b: a == b, lambda a, b: M(3) in a, lambda a, b: a.get(M(4)), lambda a, b: a.pop(M(2), 0),
          lambda a, b: a.update(b), lambda a, b: a.setdefault(M(7), 1), lambda a, b: a[M(1)],
          lambda a, b: dict.fromkeys(a), lambda a, b: a != b, lambda a, b: a | b,
          lambda a, b: list(a.items()) == list(b.items()), lambda a, b: a.copy() == b, lambda a, b: a.__delitem__(M(0)),
          lambda a, b: M(1) in a.keys(), lambda a, b: a.keys() == b.keys()],
 'set': [lambda a, b: a == b, lambda a, b: a & b, lambda a, b: a | b, lambda a, b: a - b, lambda a, b: a ^ b,
         lambda a, b: a <= b, lambda a, b: a >= b, lambda a, b: a < b, lambda a, b: M(2) in a,
         lambda a, b: a.intersection(b), lambda a, b: a.intersection_update(b), lambda a, b: a.difference_update(b),
         lambda a, b: a.symmetric_difference_update(b), lambda a, b: a.update(b), lambda a, b: a.isdisjoint(b),
         lambda a, b: a.issubset(b), lambda a, b: a.issuperset(b), lambda a, b: a.remove(M(1)), lambda a, b: a.discard(M(4)),
         lambda a, b: a.__iand__(b), lambda a, b: a.__isub__(b), lambda a, b: a.__ixor__(b), lambda a, b: frozenset(a) == b,
         lambda a, b: a.add(M(9))],
}
if deque is not None:
    ops['deque'] = [lambda a, b: M(3) in a, lambda a, b: a == b, lambda a, b: a.extend(b), lambda a, b: list(a) == list(b),
                    lambda a, b: a.index(M(2)) if hasattr(a, 'index') else 0, lambda a, b: a.remove(M(1)) if hasattr(a, 'remove') else 0,
                    lambda a, b: a.count(M(2)) if hasattr(a, 'count') else 0]
n = 0
for kind, fs in ops.items():
    for fi, f in enumerate(fs):
        for mode in range(3):
            for who in range(3):
                a = mk(kind); b = mk(kind)
                M.mode = mode
                M.victim = (a, b, None)[who]
                M.budget = 4
                try:
                    f(a, b)
                    n += 1
                except Exception as e:
                    n += 1
                M.victim = None
print('survived', n)

# The cases as first reported.
class ClearsOther:
    other = None
    def __hash__(self):
        return 1
    def __eq__(self, o):
        if ClearsOther.other is not None:
            ClearsOther.other.clear()
        return True
for op in ('&', '&=', 'intersection', 'intersection_update'):
    a = {ClearsOther()}
    b = {ClearsOther()}
    ClearsOther.other = b
    if op == '&':
        r = a & b
    elif op == '&=':
        a &= b
    else:
        getattr(a, op)(b)
    ClearsOther.other = None
    print(op, 'done')
d1 = {ClearsOther(): 1}
d2 = {ClearsOther(): 1}
ClearsOther.other = d1
print(d1 == d2 or True)
ClearsOther.other = None
