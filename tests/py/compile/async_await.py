# Coroutines driven by hand: await, async for, async with.
class Suspend:
    def __await__(self):
        v = yield "suspended"
        return v


async def inner():
    got = await Suspend()
    return got * 2


async def outer():
    r = await inner()
    return r + 1


c = outer()
print(c.send(None))
try:
    c.send(20)
except StopIteration as e:
    print("result", e.value)


class ARange:
    def __init__(self, n):
        self.n = n
        self.i = 0

    def __aiter__(self):
        return self

    async def __anext__(self):
        if self.i >= self.n:
            raise StopAsyncIteration
        self.i += 1
        return self.i


class ACM:
    async def __aenter__(self):
        print("aenter")
        return "cm"

    async def __aexit__(self, t, v, tb):
        print("aexit", t.__name__ if t else None)
        return t is KeyError


async def main():
    out = []
    async for v in ARange(3):
        out.append(v)
    else:
        out.append("else")
    async for v in ARange(5):
        if v == 2:
            break
    out.append(v)
    async with ACM() as name:
        out.append(name)
    async with ACM():
        raise KeyError("swallowed")
    try:
        async with ACM():
            raise ValueError("kept")
    except ValueError:
        out.append("ValueError escaped")
    return out


def run(coro):
    try:
        while True:
            coro.send(None)
    except StopIteration as e:
        return e.value


print(run(main()))


async def ret_in_with():
    async with ACM():
        return "early"


print(run(ret_in_with()))
