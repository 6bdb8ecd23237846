# Big integers: factorials, powers, Fibonacci numbers, long division and
# decimal text of a few thousand digits, checked digit by digit.
def fact(n):
    f = 1
    for i in range(2, n + 1):
        f *= i
    return f

f = fact(1000)
s = str(f)
print(len(s), s[:40], s[-300:])
t = 0
for c in s:
    t += ord(c) - 48
print(t, f % 1000000007, f.bit_length())
print(int(s) == f, fact(1001) // f, fact(1200) // fact(1100) % 99991)
a, b = 0, 1
for i in range(3000):
    a, b = b, a + b
print(a % 998244353, a.bit_length(), str(a)[:30])
p = 3 ** 2000
q = 7 ** 900 + 12345
print(p // q, p % q == p - (p // q) * q, -p // q, -p % q < q)
print(divmod(p, -q)[1] <= 0, (p * q) // q == p, (p * q) % q)
r = (2**4000 - 1) * (2**3000 + 1)
print(r.bit_length(), r % (2**61 - 1), r >> 6990)
m = 2**255 - 19
print(pow(2, 255, m) if False else (2**255 % m), (m - 1) * (m - 1) % m)
n = 10**1000 + 7
print(n * n - (n - 1) * (n + 1), str(n * n)[:5], len(str(n * n)))
print(-10**50, str(-10**50)[:3], repr(2**200))
big = int('9' * 2500)
print(big % 97, (big + 1) == 10**2500, len(str(big * big // 10**1500)))
