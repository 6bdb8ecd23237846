# Classes derived from built-in types: the native part does the native
# work, Python methods add to it.


class MyList(list):
    def total(self):
        return sum(self)


l = MyList([3, 1, 2])
l.append(10)
print(len(l), l.total(), l[0], l[-1], 10 in l, isinstance(l, list))
l.sort()
print(list(l), [x * 2 for x in l])


class Stack(list):
    def __init__(self):
        super().__init__()
        self.pushes = 0

    def push(self, v):
        self.pushes += 1
        self.append(v)


s = Stack()
s.push(1)
s.push(2)
print(s.pop(), s.pushes, len(s))


class MyError(Exception):
    pass


class CodeError(ValueError):
    def __init__(self, code):
        super().__init__("code", code)
        self.code = code


try:
    raise MyError("boom")
except Exception as e:
    print(type(e).__name__, e.args, str(e), isinstance(e, MyError))

try:
    raise CodeError(42)
except ValueError as e:
    print(type(e).__name__, e.code, e.args)

try:
    raise CodeError(7)
except MyError:
    print("wrong handler")
except CodeError as e:
    print("right handler", e.code)


class Num(int):
    def double(self):
        return self * 2


n = Num(21)
print(n.double(), n + 1, isinstance(n, int))


class Text(str):
    def shout(self):
        return self.upper() + "!"


t = Text("hi")
print(t.shout(), len(t), t + "x")


class Base:
    pass


class Mixed(Base, list):
    pass


m = Mixed()
m.append(5)
print(len(m), m[0])


# Printing instances of exception subclasses.
class E2(Exception):
    def __str__(self):
        return "custom"


print(repr(MyError("boom", 2)), str(MyError("boom", 2)), repr(E2()), str(E2(1)), repr(CodeError(1)))


# A stream subclass iterates by lines through its native part.
import io


class MyIO(io.StringIO):
    def shout(self):
        return self.getvalue().upper()


s = MyIO("a\nb\n")
print(list(s), repr(s.shout()))
for line in MyIO("x\ny"):
    print(repr(line))


# Keyword arguments through super().__init__ to the native part.
class KwDict(dict):
    def __init__(self, *a, **kw):
        super().__init__(*a, **kw)
        self.n = len(self)


kd = KwDict([("x", 1)], y=2, z=3)
print(sorted(kd.items()), kd.n)


class CodedError(Exception):
    def __init__(self, *args, code=0):
        super().__init__(*args)
        self.code = code


ce = CodedError("a", "b", code=5)
print(ce.args, ce.code)
