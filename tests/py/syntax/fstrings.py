# f-strings become str.format calls.
a, b, w = 7, 'txt', 6
d = {'k': 'v'}
print(f'{a}', f'{a!r}', f'{b!r}', f'{b!s}', f'{a:>5}|', f'{a:0{w}}')
print(f'{a!=3}', f'{a==7}', f'{d["k"]}', f'{[1, 2][1]}', f'{ {"x": 1}["x"] }')
print(f'{{a}}', f'{{{a}}}', f'plain', f'')
print(f'{a=}', f'{a + 1=}')
print(f'{a}' 'lit' f'{b}', 'x' f'{a}')
print(rf'\n{a}', fr'{b}\t')
print(f'''{a}
{b}''')
print(f'{a:x}{a:b}{a:o}', f'{b:^9}|')
print(f'{a}{b}{a}', f"{'q'}")
