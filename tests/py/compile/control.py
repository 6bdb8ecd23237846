# Conditionals and loops, including the counting form of `for ... in range`.
def classify(n):
    if n < 0:
        return "neg"
    elif n == 0:
        return "zero"
    elif n < 10:
        return "small"
    else:
        return "big"


print([classify(v) for v in (-5, 0, 3, 42)])
if False:
    print("never")
elif True:
    print("const true branch")
else:
    print("never either")
if 0:
    pass
else:
    print("else of const false")
i = 0
while i < 5:
    i += 1
    if i == 2:
        continue
    if i == 4:
        break
    print("while", i)
else:
    print("not reached")
while False:
    print("no")
else:
    print("while-false else")
n = 0
while True:
    n += 1
    if n > 3:
        break
print("n", n)
for k in range(3):
    print("r1", k)
for k in range(2, 8, 3):
    print("r3", k)
for k in range(3, 0, -1):
    print("down", k)
for k in range(5, 5):
    print("empty")
else:
    print("empty-else", k)
for k in range(10):
    if k == 2:
        break
else:
    print("not reached")
print("after break", k)


total = 0
for a in range(3):
    for b in range(3):
        if b == 1:
            continue
        if a == 2:
            break
        total += a * 10 + b
print("total", total)
for ch in "ab":
    for num in [1, 2]:
        print(ch, num)
    else:
        print("inner else", ch)
for x, y in [(1, 2), (3, 4)]:
    print(x + y)
a = 1 < 2 < 3
b = 1 < 3 < 2
c = 3 > 2 == 2 != 1
print(a, b, c)
print(1 if a else 2, 1 if b else 2)
print(0 or [] or "x", 1 and 2 and 0, None or 5, not 0, not 1)
print(2 in [1, 2], 2 not in [1, 2], None is None, x is not None)
x = 5
if not (x > 3 and x < 10) or x == 7:
    print("no")
else:
    print("in range")
if x > 3 or x / 0:
    print("short circuit")
r = range(4)
for q in r:
    pass
print(q)
for i in range(3):
    try:
        if i == 1:
            continue
        print("try", i)
    finally:
        print("fin", i)
for i in [10, 20]:
    try:
        break
    finally:
        print("fin break", i)
