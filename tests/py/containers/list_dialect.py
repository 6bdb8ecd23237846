# Expectation hand-written: list slice assignment and deletion support only
# a step of 1 in this dialect.
lst = [0, 1, 2, 3]
try:
    lst[::2] = [1]
except NotImplementedError:
    print("assign NotImplementedError")
try:
    del lst[::2]
except NotImplementedError:
    print("del NotImplementedError")
print(lst)
