# int() from text: bases 2 to 36, prefixes with base 0, underscores,
# surrounding white space, bytes, and the errors of malformed text.
print(int(' -0x1F ', 16), int('0x1F', 0), int('0o17', 0), int('0b101', 0), int('0', 0), int('000', 0))
print(int('1_000'), int('1_000_000_000_000'), int('  12  '), int('+7'), int('-0'), int(b'123'))
print(int('z', 36), int('Z', 36), int('zz', 36), int('777', 8), int('0o777', 8), int('0X1f', 16))
print(int('11', 2), int('0b11', 2), int('1' * 64, 2), int('f' * 40, 16))
print(int('123456789012345678901234567890'), int('-123456789012345678901234567890'))
print(int('1073741823'), int('1073741824'), int('-1073741824'), int('-1073741825'))
print(int(3.9), int(-3.9), int(2.0 ** 31), int(-2.0 ** 40), int(1e20) > 0, int(True))
for s, b in [('', 10), (' ', 10), ('010', 0), ('12a', 10), ('0x', 16), ('1 2', 10), ('9', 8), ('-', 10),
             ('0x1F', 10), ('1.5', 10), ('0b2', 0), ('z', 35), ('12', 1), ('12', 37), ('12', -1)]:
    try:
        print(int(s, b))
    except ValueError:
        print('ValueError', repr(s), b)
for x in [None, [1], 1j]:
    try:
        int(x)
    except TypeError:
        print('TypeError', type(x).__name__)
try:
    int(12, 10)
except TypeError:
    print('TypeError explicit base')
for x in [float('nan'), float('inf'), float('-inf')]:
    try:
        int(x)
    except (ValueError, OverflowError) as e:
        print(type(e).__name__)
print(0x7fffffff, 0o777, 0b1111, 1_000_000, 0xFFFF_FFFF_FFFF, 123456789012345678901234567890)
for src in ['08', '0x', '0b12', '0o8', '0xg']:
    try:
        eval(src)
    except SyntaxError:
        print('SyntaxError', src)
print(eval('0x10'), eval('1_000'), eval('0o17'), eval('99999999999999999999'), eval('-0b1010'))
