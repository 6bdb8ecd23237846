# Deep and unbounded recursion, and exceptions passing through many frames.
def down(n):
    return 0 if n == 0 else 1 + down(n - 1)


print(down(25))


def forever(n):
    return forever(n + 1)


try:
    forever(0)
except RuntimeError:
    print("RuntimeError")

# The interpreter is usable again after the overflow.
print(down(20))


def raiser(n):
    if n == 0:
        raise ValueError("bottom")
    try:
        return raiser(n - 1)
    finally:
        log.append(n)


log = []
try:
    raiser(5)
except ValueError as e:
    print("caught", e, log)


# Handlers at every level see the exception in turn.
def relay(n):
    try:
        if n == 0:
            raise KeyError(n)
        relay(n - 1)
    except KeyError as e:
        if n < 3:
            raise
        print("stopped at", n, "key", e.args[0])


relay(6)


# Mutual recursion through methods and closures.
class Walker:
    def even(self, n):
        return True if n == 0 else self.odd(n - 1)

    def odd(self, n):
        return False if n == 0 else self.even(n - 1)


print(Walker().even(20), Walker().odd(7))


def make_counter():
    count = [0]

    def step(n):
        count[0] += 1
        if n > 0:
            step(n - 1)
        return count[0]

    return step


print(make_counter()(15))


# Keyword and default arguments on the recursive path.
def kw(n, acc=0, *, step=1):
    if n <= 0:
        return acc
    return kw(n - step, acc + n, step=step)


print(kw(10), kw(10, step=2), kw(n=5, acc=100))
