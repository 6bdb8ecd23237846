# Expected output hand-written: complex parts are single-precision floats.
print(1j, 2j * 1j, complex(1, -2), complex('1+2j'), complex('j'), complex('-1.5-2.5j'), complex(' 3 '))
print(complex(), complex(2), complex(1.5), complex(1j), complex(1, 2j), complex(1j, 1j))
a = 3 + 4j
b = 1 - 2j
print(a + b, a - b, a * b, a / b, -a, +a, abs(a), a == 3 + 4j, a != b, a == 3, (3 + 0j) == 3)
print(a + 1, 1 + a, a * 2, 2.5 * a, a / 2, 1 / a, a ** 2, a ** 0.5, 2 ** (1j), 0j ** 0, 0j ** 2)
print(a.real, a.imag, (5j).real, type(a.real).__name__, bool(0j), bool(1e-3j), hash(3 + 0j) == hash(3))
print(str(1j), repr(complex(1, -2)), complex(0, -1), complex(-0.5, 0.5), complex(1e20, 1e-20))
for s in ['1+', '', 'j+1', '1+2', '1+2jj', 'x']:
    try:
        complex(s)
    except ValueError:
        print('ValueError', repr(s))
for f in [lambda: a // b, lambda: a / 0, lambda: 0j ** -1, lambda: a < b]:
    try:
        f()
    except (TypeError, ZeroDivisionError) as e:
        print(type(e).__name__)
