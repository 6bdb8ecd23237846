# Literal forms of the lexer, checked through the values they make.
print(0x1f, 0X1F, 0o17, 0O17, 0b101, 0B101, 1_000_000, 0x_ff, 0)
print(2 ** 100, 0xffffffffffffffffffff, -2 ** 31)
print(1e3, 1E3, 2.5e-3, .5, 5., 1_0.5)
print(3j, 1.5J, 2 + 3j)
print('a' "b" '''c''' """d""")
print(('multi'
       'line'), 'x' \
      'y')
print(b'ab' b'cd', rb'\n', br'\x00', b'\x41\102\n')
print(r'\n\t', r'\d', u'plain')
print('\a\b\f\n\r\t\v'.encode(), '\x41\101\u00e9\U0001F600', len('\U0001F600'))
print('\q\z', len('\q'))
print('tab\
continued')
print('''triple 'single' "double"
second line''')
print("""a"b""c""", '''x''y''')
print('\0', repr('\0'), repr(b'\377'))
print(..., None, True, False)
x = [1,
     2,   # comment inside brackets
     3]
print(x, {'k': (1,
                2)})
if x:
	print('tab indented')
if x:
        print('eight spaces')
print(1 if x else 2); print('semicolon')
