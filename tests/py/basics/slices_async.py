# Slices on mutable byte sequences and lists, coroutines driven by send().
b = bytearray(b"hello world")
print(b[1:4], b[-3:], b[:0])
b[0:5] = b"HELLO"
print(b)
b[6:] = b"there"
print(b)
m = memoryview(b)
print(bytes(m[6:11]))
l = list(range(10))
print(l[2:5], l[::-1][:3], l[1:8:3])
l[1:3] = ["a", "b", "c"]
print(l)
del l[0:2]
print(l)


async def double(x):
    return x * 2


async def main():
    v = await double(21)
    w = await double(v)
    return v + w


c = main()
try:
    c.send(None)
except StopIteration as e:
    print("coroutine result", e.value)
