# rsplit finds the rightmost non-overlapping separators, for str and bytes,
# with and without maxsplit, and splits at white space from the right.
cases = ['abbbc', 'aaaa', 'a,b,,c,', ',a,', '', 'abc', 'bbbb', 'xbbybbbz', '  a  b c  ', 'a', '   ', 'a\tb\nc  d']
seps = ['bb', 'b', 'a', ',', 'aa', 'xyz', None, ' ']
for c in cases:
    for sep in seps:
        for n in (-1, 0, 1, 2, 5, None):
            bsep = None if sep is None else sep.encode()
            r = c.rsplit(sep) if n is None else c.rsplit(sep, n)
            rb = c.encode().rsplit(bsep) if n is None else c.encode().rsplit(bsep, n)
            print(repr(c), repr(sep), n, r, [x.encode() for x in r] == rb)
try:
    'abc'.rsplit('')
except ValueError:
    print('ValueError')
print('abbbc'.rsplit('bb'), b'abbbc'.rsplit(b'bb'), 'abbbc'.split('bb'))
