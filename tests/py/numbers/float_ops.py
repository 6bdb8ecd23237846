# Expected output hand-written: floats are single precision (22 stored
# mantissa bits), so repr and arithmetic differ from CPython's doubles.
print(1.5, 0.1, 1.0, -0.0, 1e16, 1e15, 1e-5, 123.456, 2.5e-3, 3.0e38)
print(0.1 + 0.2, 1 / 3, 2 / 3, 10 / 4, 7 / 7, 1e10 * 1e10, 1e30 * 1e30, -1e30 * 1e30)
print(-7.0 % 2.0, 7.0 % -2.0, -7.0 // 2.0, 7.0 // -2.0, divmod(-7.0, 2.0), divmod(7.5, 2))
print(5 % 2.5, -0.0 % 3.0, 0.0 % -3.0, 3.0 // 0.5, 1e30 // 1.5 > 0, 6.0 % 4, 2 ** 0.5)
print(2.0 ** 10, 2.0 ** -1, 10 ** -2, (-2.0) ** 3, 0.0 ** 0, 4 ** 0.5, (-1) ** 0.5)
print(type((-8.0) ** (1 / 3)).__name__, (-8.0) ** 2.0, 1.5 ** 2)
print(1 == 1.0, 1.0 == 1, 2**70 == 2.0**70, 0.5 < 1, 1 < 1.5, 3 >= 3.0, 2**100 > 1e30, -1 < -0.5)
print(float(' 1.5 '), float('-InFiNiTy'), float('inf'), float('nan'), float('1e3'), float('1_000.5'), float('.5'), float('5.'))
print(float(7), float(True), float(2**70), float(b'2.5'), float(), float('-0'), float('+1e-3'))
n = float('nan')
print(n == n, n != n, n is n, n < 1, n > 1, [n] == [n], n in [n])
print(hash(2.5) == hash(2), hash(2.0) == hash(2), hash(-3.0) == hash(-3), hash(1e20) == hash(int(1e20)))
print(int(2.0**31), int(-1.9), int(1e10), round(2.5), round(2.675, 2), abs(-2.5), -abs(2.5))
print(bool(0.0), bool(-0.0), bool(0.1), not 0.0)
for e in ['', '1 2', '1e', 'e5', '1.2.3', '--1', 'infx', '0x10', '1j']:
    try:
        float(e)
    except ValueError:
        print('ValueError', repr(e))
for f in [lambda: 1.0 / 0, lambda: 1.0 // 0.0, lambda: 1.0 % 0, lambda: divmod(1.0, 0.0), lambda: 0.0 ** -1]:
    try:
        f()
    except ZeroDivisionError:
        print('ZeroDivisionError')
print(0.0 ** float('-inf'), float('inf') - float('inf'), 1e38 * 10, -1e38 * 10)
x = 0.0
for i in range(10):
    x += 0.1
print(x, x == 1.0, 3.14159 * 2, 1.1 * 1.1, 100.0 / 3.0, 2 ** 0.5 * 2 ** 0.5)
print('%.2f %e %g %G %.3e %10.4f|%-10.1f|%+.1f' % (3.14159, 12345.678, 0.00001234, 1e20, 2.5, 3.14159, 2.5, 2.0))
print('{:.3f} {:e} {:g} {:.1%} {:>10.2f}| {:08.3f}'.format(3.14159, 0.5, 1e-7, 0.256, 2.5, -1.5))
print(1e-45, 1e-40, 3.4e38, 1.17549435e-38, 16777216.0, 16777217.0)
