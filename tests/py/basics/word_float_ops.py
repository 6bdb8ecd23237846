# The expectation is hand-written: floats here are single precision, so the
# printed values differ from CPython's; they are those of the generic operator
# path, which the VM's fast paths for floats and small integers must match.
vals = [0, 1, -1, 7, -13, 2**29 - 1, -2**29, 0.0, -0.0, 0.5, -2.25, 1e10, float('inf'), float('nan')]
for a in vals:
    for b in vals:
        row = []
        for f in (lambda: a + b, lambda: a - b, lambda: a * b, lambda: a / b,
                  lambda: a < b, lambda: a <= b, lambda: a > b, lambda: a >= b):
            try:
                row.append(repr(f()))
            except ZeroDivisionError:
                row.append('ZeroDivisionError')
        x = a
        try:
            x /= b
        except ZeroDivisionError:
            x = 'ZeroDivisionError'
        row.append(repr(x))
        print(repr(a), repr(b), ' '.join(row))
# Values that are not numbers in the word still take the generic path.
print(2**40 / 2, 2**40 * 0.5, 0.5 * 2**40, 2**40 < 1.5, True + 0.5, 0.5 / True)
try:
    print(1.5 / False)
except ZeroDivisionError:
    print('ZeroDivisionError')
