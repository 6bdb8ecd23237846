# Every str, bytes, list, tuple, dict and set method with arguments of the
# wrong type must raise a clear exception (never crash).
objs = {
    "str": "abc",
    "bytes": b"abc",
    "list": [1, 2],
    "tuple": (1, 2),
    "dict": {1: 2},
    "set": {1, 2},
    "frozenset": frozenset([1]),
}
bad_args = [(), (None,), (1.5,), ([],), ({},), (object(),), (None, None, None), (1, "x", 2.5, None, 5)]
names = ["find", "rfind", "index", "rindex", "join", "split", "splitlines", "rsplit", "startswith", "endswith",
         "strip", "lstrip", "rstrip", "format", "replace", "count", "partition", "rpartition", "center", "lower",
         "upper", "isspace", "isalpha", "isdigit", "isupper", "islower", "encode", "decode", "hex",
         "append", "clear", "copy", "extend", "insert", "pop", "remove", "reverse", "sort", "get", "items", "keys",
         "values", "popitem", "setdefault", "update", "fromkeys", "add", "discard", "difference",
         "difference_update", "intersection", "intersection_update", "isdisjoint", "issubset", "issuperset",
         "symmetric_difference", "symmetric_difference_update", "union"]
survived = 0
raised = 0
for tname in sorted(objs):
    for name in names:
        for args in bad_args:
            o = objs[tname]
            o = o.copy() if hasattr(o, "copy") and not isinstance(o, (str, bytes, tuple)) else o
            try:
                m = getattr(o, name)
            except AttributeError:
                continue
            try:
                m(*args)
                survived += 1
            except Exception:
                raised += 1
print("done", survived + raised > 500)
