# Long division of big integers: divmod, // and % across operand sizes and
# signs, exact and inexact, with quotient digits whose first estimate is one
# too big (the add-back step)
from bigrand import Source

cases = [
    (0x7fffffff800000010000000000000000, 0x800000008000000200000005),
    (0x800000000000000000000003, 0x200000000000000000000001),
    (0x8000000000000000000000000000000000000000, 0x80000000000000000000000000000001),
    (0x00007fff800000010000000000000000 << 64, 0x800000008000000200000005 << 32),
]
rnd = Source(12345).bits
acc = 0
for a, b in cases:
    for sa in (1, -1):
        for sb in (1, -1):
            q, r = divmod(sa * a, sb * b)
            acc = (acc * 31 + q % 1000003 + r % 999983) % 1000000007
for i in range(3000):
    la = 1 + rnd(10) % 700
    lb = 1 + rnd(10) % 400
    a = rnd(la) | (1 << (la - 1))
    b = rnd(lb) | (1 << (lb - 1))
    if i % 3 == 0 and lb > 2:
        b = (1 << lb) - 1 - (rnd(8) % 3)
    if i % 5 == 0:
        a = (a // b) * b + (b - 1)
    q, r = divmod(a, b)
    acc = (acc * 31 + q % 1000003 + r % 999983 + (a % b) + (-a % b) % 7) % 1000000007
    e = b * (q + 1)
    for x in (a // b, -a // b, a // -b, -a // -b, e // b, -e // b, e // -b, b // a, -b // a, (a >> 3) // -b):
        acc = (acc * 37 + x % 1000003) % 1000000007
print(acc)
