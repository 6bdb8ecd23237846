# The expectation is hand-written: pend_throw is this dialect's own.
def g():
    try:
        yield 1
        yield 2
    except ValueError as e:
        print("generator caught", e)
        yield 3


gen = g()
print(next(gen))
print(gen.pend_throw(ValueError("pending")))
print(next(gen))
print(gen.pend_throw(None))
try:
    next(gen)
except StopIteration:
    print("end")
gen2 = g()
gen2.pend_throw(KeyError("cancelled"))
print(gen2.pend_throw(None))
print(next(gen2))
