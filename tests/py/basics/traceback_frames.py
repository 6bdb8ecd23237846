# The expectation is hand-written: tracebacks show no source lines here.
def inner(x):
    return 10 // x


def middle(x):
    y = x - 1
    return inner(y)


class K:
    def method(self, v):
        return middle(v)


print("start")
K().method(1)
print("not reached")
