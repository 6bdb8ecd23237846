# Native methods reached through a Python subclass of a native type, called
# unbound: a self of the wrong type is a TypeError (it used to reach the
# native code as if it were the native object), and an instance of the
# subclass works on its native part.
import collections


class I(int):
    pass


class L(list):
    pass


class D(dict):
    pass


class S(str):
    pass


class B(bytearray):
    pass


class Q(collections.deque):
    pass


cases = [
    (I.bit_length, (None,)), (I.to_bytes, ("x", 1, "little")), (L.append, (None, 1)), (L.pop, ((),)),
    (L.sort, ({},)), (D.get, ([], 1)), (D.keys, (1.5,)), (D.setdefault, ("k", 1)), (S.upper, (b"x",)),
    (S.split, (1,)), (B.append, (b"x", 1)), (B.extend, ("ab", b"c")), (Q.append, ([], 1)), (Q.popleft, (None,)),
    (L.append, ()), (D.update, ()),
]
for f, args in cases:
    try:
        f(*args)
        print("returned")
    except TypeError:
        print("TypeError")

x = I(5)
print(I.bit_length(x), x.bit_length(), int.bit_length(5))
l = L([1, 2])
L.append(l, 3)
l.append(4)
print(l, len(l), L.pop(l), list.pop(l), l)
d = D(a=1)
D.update(d, b=2)
print(sorted(D.keys(d)), D.get(d, "b"), dict.get(d, "a"))
print(S.upper(S("ab")), str.upper(S("cd")))
b = B(b"x")
B.extend(b, b"yz")
print(bytes(b), bytearray.hex(b))
q = Q([1], 3)
Q.append(q, 2)
print(list(q), collections.deque.popleft(q), list(q))
