# Instances of an int subclass in operators: their native int part answers
# the reflected operators of heap integers.
class MyInt(int):
    pass
m = MyInt(3)
big = 2**70
print(big + m, big - m, big * m, big // m, big % m, big & m, big | m, big ^ m, big << m, big >> m)
print(m + big, m - big, m * big, m + 1, m * 2, -m, abs(MyInt(-4)), m == 3, big > m, m < big)
print(divmod(big, m), hash(m) == hash(3), int(m) + 1)
