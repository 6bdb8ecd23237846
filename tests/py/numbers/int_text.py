# Integer text: repr and str, bases with prefixes, digit grouping and
# padding through format() and % for small and heap integers.
vals = [0, 1, -1, 31, -31, 255, 1073741823, -1073741824, 2**30, -2**31, 2**32 - 1, 2**64, -(2**70) - 1, 10**30]
for v in vals:
    print(v, repr(v), str(v), hex(v), oct(v), bin(v))
    print('{:,}'.format(v), '{:_}'.format(v), '{:_x}'.format(v), '{:x}'.format(v), '{:X}'.format(v))
    print('{:#x}'.format(v), '{:#o}'.format(v), '{:#b}'.format(v), '{:o}'.format(v), '{:b}'.format(v))
    print('{:>30}|{:<30}|{:^30}|'.format(v, v, v))
    print('{:030}'.format(v), '{:+}'.format(v), '{: }'.format(v), '{:+030,}'.format(v))
    print('%d %i %x %X %o %5d %-5d| %+d %05d' % (v, v, v, v, v, v, v, v, v))
print('{:,}'.format(1234567), '{:_x}'.format(2**32 - 1), '{:08b}'.format(5), '{:#010x}'.format(255))
print(str(-2**100), len(str(2**10000)), str(2**10000)[-20:])
