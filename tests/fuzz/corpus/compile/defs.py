def f(a, *b, c=1, **d):
    return [x for x in b if x]
class A(B): pass
