# Function attributes of every kind of function.
def f(): pass
def g():
    yield 1
def mk():
    x = 1
    def inner(): return x
    return inner
class C:
    def m(self): pass
print(f.__name__, g.__name__, mk().__name__, C().m.__name__, C.m.__name__)
print(f.__globals__ is globals(), mk().__globals__ is globals())
print(type(f).__name__, type(g()).__name__)
print(repr(f)[:13])
