# isinstance and issubclass with classes, tuples, built-in types and errors.


class A:
    pass


class B(A):
    pass


class C:
    pass


class D(B, C):
    pass


b, d = B(), D()
cases = [
    (b, A), (b, B), (b, C), (d, A), (d, C), (d, (C, int)), (d, (int, str)),
    (1, int), (True, bool), (1, bool), ("s", str), ([], list), ((), tuple),
    (b, object), (1, object), (A, type), (int, type), (None, object),
]
for obj, cls in cases:
    print(isinstance(obj, cls), end=" ")
print()

subs = [(B, A), (A, B), (D, C), (D, (int, A)), (int, object), (A, object), (A, A), (type, object)]
for c1, c2 in subs:
    print(issubclass(c1, c2), end=" ")
print()

for bad in [lambda: isinstance(1, 1), lambda: issubclass(1, int), lambda: issubclass(A, "x"),
            lambda: isinstance(1, [int])]:
    try:
        bad()
        print("no error")
    except TypeError:
        print("TypeError")

# Exception hierarchy
print(issubclass(KeyError, LookupError), issubclass(ZeroDivisionError, ArithmeticError),
      isinstance(ValueError(), Exception), issubclass(KeyboardInterrupt, Exception),
      issubclass(KeyboardInterrupt, BaseException))
