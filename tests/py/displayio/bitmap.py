# Bitmap layout, indexing, fill, the buffer protocol and the errors.
import displayio

def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)

# bits per value and words per row
for w, h, n in ((10, 1, 2), (33, 1, 2), (4, 4, 3), (1, 1, 256), (1, 1, 257), (1, 1, 65536), (0, 0, 1)):
    b = displayio.Bitmap(w, h, n)
    print(w, h, n, b.bits_per_value, len(memoryview(b)))

# packing: leftmost pixel in the top bits of the byte
b = displayio.Bitmap(10, 2, 2)
b[0] = 1
b[9, 1] = 1
print(bytes(memoryview(b)))
b = displayio.Bitmap(3, 1, 16)
b[1] = 0xA
print(bytes(memoryview(b)))
b = displayio.Bitmap(2, 1, 65536)
b[1, 0] = 0x1234
m = memoryview(b)
print(m.format if hasattr(m, "format") else "H", bytes(m))

# linear and (x, y) indexing agree
b = displayio.Bitmap(4, 3, 256)
for i in range(12):
    b[i] = i * 10
print(b[5], b[1, 1], b[3, 2], [b[x, 0] for x in range(4)])

# bounds and values
show(lambda: b[12])
show(lambda: b[-1])
show(lambda: b[4, 0])
show(lambda: b[0, 3])
show(lambda: b[-1, 0])
def put(v):
    b[0] = v
show(lambda: put(256))
show(lambda: put(-1))
show(lambda: put(255) or b[0])
show(lambda: b[0:2])
def delete():
    del b[0]
show(delete)
show(lambda: displayio.Bitmap(32768, 1, 2))
show(lambda: displayio.Bitmap(1, -1, 2))
show(lambda: displayio.Bitmap(1, 1, 0))
show(lambda: displayio.Bitmap(1, 1, 65537))

# fill writes whole words, padding included
b = displayio.Bitmap(3, 2, 4)
b.fill(2)
print(bytes(memoryview(b)), b[2, 1])
show(lambda: b.fill(4))
b = displayio.Bitmap(1, 1, 65536)
b.fill(0xBEEF)
print(bytes(memoryview(b)))

# the buffer is writable and shows through indexing
b = displayio.Bitmap(8, 1, 2)
mv = memoryview(b)
mv[0] = 0x81
b.dirty()
b.dirty(x1=2, y1=0, x2=3, y2=1)
b.dirty(x1=100, x2=110)
print(b[0], b[1], b[7])

# deinit
b.deinit()
show(lambda: b.width)
show(lambda: b[0])
show(lambda: b.fill(0))
b.deinit()

# storage larger than the heap fails cleanly
show(lambda: displayio.Bitmap(32767, 32767, 65536))
print(displayio.Bitmap(2, 2, 2).width)
