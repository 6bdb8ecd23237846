# Class methods that build "an object of the calling class" (fromkeys, fromhex)
# called on a Python subclass: the result is a real instance of the subclass
# (its constructor runs), never a native object typed as the Python class,
# whose use read the native object as an instance.
import collections
class D(dict):
    def __init__(self):
        self.made = True
class O(collections.OrderedDict): pass
class B(bytes): pass
class BA(bytearray): pass
d = D.fromkeys("ab", 1)
print(type(d).__name__, sorted(d.items()), d.made, len(d), "a" in d, list(iter(d)) != [], d == {"a": 1, "b": 1})
o = O.fromkeys("ba")
print(type(o).__name__, list(o.items()), list(o))
b = B.fromhex("41 42")
print(type(b).__name__, b == b"AB", len(b), list(b), b.upper() == b"AB")
ba = BA.fromhex("4142")
print(isinstance(ba, bytearray), ba == b"AB", len(ba), list(ba))
print({}.fromkeys([1]), dict.fromkeys([2]), type(collections.OrderedDict.fromkeys([3])).__name__)
