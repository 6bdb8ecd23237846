# A small class-based program: inheritance with super and keywords,
# f-string reprs, class and static methods, ordering through __lt__ only.
class Shape:
    registry = []

    def __init__(self, name, **kw):
        self.name = name
        self.opts = kw
        Shape.registry.append(self)

    def area(self):
        raise NotImplementedError

    def describe(self):
        return f"{self.name}: {self.area():.1f} {sorted(self.opts)}"

    def __repr__(self):
        return f"{type(self).__name__}({self.name!r})"

    def __lt__(self, other):
        return self.area() < other.area()


class Rect(Shape):
    def __init__(self, w, h, **kw):
        super().__init__("rect", **kw)
        self.w, self.h = w, h

    def area(self):
        return self.w * self.h


class Square(Rect):
    def __init__(self, s, **kw):
        super().__init__(s, s, **kw)
        self.name = "square"


class Circle(Shape):
    PI = 3.14159

    def __init__(self, r):
        super().__init__("circle")
        self.r = r

    def area(self):
        return self.PI * self.r ** 2

    @classmethod
    def unit(cls):
        return cls(1)

    @staticmethod
    def help():
        return "round"


shapes = [Rect(2, 3, color="red"), Square(2, filled=True), Circle.unit(), Circle(2)]
for s in sorted(shapes):
    print(s, s.describe())
print(Shape.registry)
print(Circle.help(), Circle(3).help(), isinstance(shapes[1], Rect), issubclass(Square, Shape))
try:
    Shape("x").area()
except NotImplementedError:
    print("abstract")
print(max(shapes).name, min(shapes, key=lambda s: s.area()).name)
print([type(s).__name__ for s in shapes], len(Shape.registry))
