# Expected output written by hand: gc.collect() returns None here, and
# mem_alloc/mem_free exist only in this dialect.
import gc

print(gc.collect())
print(gc.isenabled())
print(gc.disable(), gc.isenabled())
print(gc.enable(), gc.isenabled())

a = gc.mem_alloc()
f = gc.mem_free()
print(type(a).__name__, type(f).__name__, a > 0, f > 0)

# Holding a large buffer shows in mem_alloc; buffers that are dropped are
# reclaimed, so far more than the whole RAM can pass through the heap.
def hold():
    buf = bytearray(20000)
    return gc.mem_alloc() >= a + 20000
print(hold())
for i in range(40):
    hold()
print("reused")

# A chain much deeper than the collector's mark stack survives collection.
chain = None
for i in range(500):
    chain = [i, chain]
gc.collect()
n = 0
node = chain
while node is not None:
    n += 1
    node = node[1]
print(n, chain[0])

# With automatic collection off, garbage makes the heap grow instead.
gc.disable()
before = gc.mem_alloc()
for i in range(200):
    x = [i] * 20
print(gc.mem_alloc() > before)
gc.enable()
gc.collect()
print(gc.mem_alloc() < before + 1000)
