# Expectation hand-written: CPython's heap is not bounded, so it never reaches
# the MemoryError this program relies on.
# From fuzz inputs (timeouts): a string whose repr is taken over and over
# grows until the heap cannot hold the next one. Each further attempt must
# fail with a catchable MemoryError (they were slow enough to time out, as
# every repr regrew its buffer through the whole allocation), and the heap
# must be usable again once the string is dropped.
import gc

x = 1
grown = 0
failed = 0
for i in range(40):
    try:
        x = f"{x!r:>0}"
        grown += 1
    except MemoryError:
        failed += 1
print(grown > 5, failed > 10, grown + failed, len(x) > 10000)
x = None
gc.collect()
y = "é" * 20000
print(len(y), len(repr(y)), len([str(i) for i in range(1000)]))
