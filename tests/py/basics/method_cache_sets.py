# Far more (class, method) pairs than the method cache holds, called round
# robin so that entries are evicted and refilled; every call must still reach
# its own class's method, also after methods of a shared base change.
class Root:
    def common(self):
        return "root"


classes = []
for c in range(24):
    ns = {}
    for m in range(12):
        ns["m%d" % m] = (lambda c, m: lambda self: c * 100 + m)(c, m)
    classes.append(type("C%d" % c, (Root,), ns))
objs = [k() for k in classes]
names = ["m%d" % m for m in range(12)]


def checksum():
    total = 0
    bad = 0
    for rnd in range(3):
        for i, o in enumerate(objs):
            for m, n in enumerate(names):
                v = getattr(o, n)()
                if v != i * 100 + m:
                    bad += 1
                total += v
            # direct method-call opcodes as well as getattr
            total += o.m0() + o.m11() + len(o.common())
    return total, bad


print(checksum())
Root.common = lambda self: "patched root"
print(checksum())
classes[5].m3 = lambda self: -1
print(objs[5].m3(), objs[6].m3(), checksum()[1])
objs[7].m4 = lambda: "instance"
print(objs[7].m4(), objs[8].m4())
