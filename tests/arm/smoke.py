# A short program that touches the main parts of the interpreter; run on the
# emulated Cortex-M0 by CI and compared with smoke.exp (written by CPython).
class Shape:
    def __init__(self, name):
        self.name = name

    def area(self):
        return 0


class Rect(Shape):
    def __init__(self, w, h):
        super().__init__("rect")
        self.w, self.h = w, h

    def area(self):
        return self.w * self.h


def squares(n):
    for i in range(n):
        yield i * i


shapes = [Rect(i, i + 1) for i in range(5)]
print([s.area() for s in shapes], shapes[0].name)
print(sum(squares(10)), list(squares(4)))
d = {}
for word in "the quick brown fox jumps over the lazy dog the end".split():
    d[word] = d.get(word, 0) + 1
print(sorted(d.items()))
print(2 ** 100, (2 ** 100) // 3 ** 20, 12345678901234567890 % 97)
print("%d-%s-%x" % (42, "x", 255), "{:>6}|{:<4}|".format("ab", 7), f"{3 * 7}")
try:
    [][1]
except IndexError as e:
    print("IndexError")
print(round(1.5 * 3.0, 2), 7 // 2, -7 // 2, -7 % 3)
print(bytes([65, 66]) + b"C", bytearray(b"xy"), tuple(reversed("abc")))
