# abs, divmod, pow, round, sum, min, max, bin, oct, hex, hash of numbers.
print(abs(-5), abs(5), abs(0), abs(-2**40), abs(True))
print(divmod(7, 2), divmod(-7, 2), divmod(7, -2), divmod(2**40 + 3, 2**20))
print(pow(2, 10), pow(2, 100), pow(-3, 3))
for bad in [lambda: divmod(1, 0), lambda: abs("x"), lambda: pow("a", 2)]:
    try:
        bad()
    except (ZeroDivisionError, TypeError) as e:
        print(type(e).__name__)

print(round(25, -1), round(35, -1), round(15, -1), round(-25, -1), round(123, 0), round(7), round(2.5), round(3.5))
print(round(1234567, -3), round(-1550, -2), round(2**70 + 5, -1) == 2**70, type(round(2.7)).__name__)
print(sum([1, 2, 3]), sum([], 10), sum(range(101)), sum([[1], [2]], []))

print(max(3, 1, 2), min(3, 1, 2), max([4, 9, 2]), min("hello"), max((1,), (1, 2)))
print(max([], default=5), min([], default=None), max([1, -7, 3], key=abs), min(["bb", "a", "ccc"], key=len))
print(max(3, 1, 3, key=abs), max([(1, "a"), (1, "b")], key=lambda t: t[0]))
for bad in [lambda: max([]), lambda: min(()), lambda: max(1), lambda: max(1, 2, foo=3)]:
    try:
        bad()
    except (ValueError, TypeError) as e:
        print(type(e).__name__)

print(bin(5), bin(0), bin(-6), oct(8), oct(-8), hex(255), hex(-255), hex(2**40))
print(hash(7) == hash(7), hash(-1) == hash(-1), hash(True) == hash(1))
print(int("12") + 1, float(2) == 2.0)
print(round(123.0, -1000), round(-5.0, -100), round(1.5, 100), round(12345.0, -2), round(0.125, 2), round(-0.5))
for bad in [lambda: round(float("inf")), lambda: round(float("nan")), lambda: round("x"), lambda: round(1.5, "x")]:
    try:
        round(bad())
    except (OverflowError, ValueError, TypeError) as e:
        print(type(e).__name__)
for f in [lambda: bin("x"), lambda: hex(1.5), lambda: oct([]), lambda: bin(1.5), lambda: bin(True), lambda: hex(False)]:
    try:
        print(f())
    except TypeError:
        print("TypeError")
