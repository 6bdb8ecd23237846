# list: construction, indexing, slices, operators and every method.
def run(cases):
    for name, f in cases:
        try:
            r = f()
        except Exception as e:
            r = type(e).__name__
        print(name, repr(r))


def mut(f):
    def g():
        lst = [0, 1, 2, 3]
        r = f(lst)
        return (r, lst)
    return g


def setitem(i, v):
    def f(l):
        l[i] = v
    return f


def delitem(i):
    def f(l):
        del l[i]
    return f


def iadd(v):
    def f(l):
        l += v
    return f


def setself(l):
    l[0:1] = l


run([
    ("empty", lambda: list()),
    ("from str", lambda: list("abc")),
    ("from range", lambda: list(range(3))),
    ("from tuple", lambda: list((1, 2))),
    ("from dict", lambda: sorted(list({1: 2, 3: 4}))),
    ("from int", lambda: list(5)),
    ("index", lambda: [1, 2, 3][-1]),
    ("index out", lambda: [1, 2, 3][3]),
    ("index neg out", lambda: [1, 2, 3][-4]),
    ("index str", lambda: [1]["a"]),
    ("index bool", lambda: [1, 2][True]),
    ("store", mut(setitem(1, 9))),
    ("store out", mut(setitem(9, 9))),
    ("slice", lambda: [0, 1, 2, 3, 4][1:3]),
    ("slice neg step", lambda: [0, 1, 2, 3, 4][::-1]),
    ("slice step 2", lambda: [0, 1, 2, 3, 4][1::2]),
    ("slice k::-1", lambda: [0, 1, 2, 3, 4][2::-1]),
    ("slice over", lambda: [0, 1][5:10]),
    ("slice step zero", lambda: [0, 1][::0]),
    ("concat", lambda: [1] + [2, 3]),
    ("concat tuple", lambda: [1] + (2,)),
    ("repeat", lambda: [1, 2] * 2),
    ("repeat neg", lambda: [1] * -1),
    ("rmul", lambda: 3 * [0]),
    ("lt", lambda: [1, 2] < [1, 2, 3]),
    ("lt item", lambda: [1, 3] < [1, 2, 3]),
    ("ge equal", lambda: [1, 2] >= [1, 2]),
    ("eq", lambda: [1, 2] == [1, 2]),
    ("eq tuple", lambda: [1, 2] == (1, 2)),
    ("lt tuple", lambda: [1] < (1,)),
    ("in", lambda: (2 in [1, 2], 5 in [1, 2])),
    ("len bool", lambda: (len([1, 2]), bool([]), bool([0]))),
    ("append", mut(lambda l: l.append(4))),
    ("extend list", mut(lambda l: l.extend([7, 8]))),
    ("extend iter", mut(lambda l: l.extend(range(2)))),
    ("extend self", mut(lambda l: l.extend(l))),
    ("extend bad", mut(lambda l: l.extend(5))),
    ("iadd", mut(iadd("ab"))),
    ("insert", mut(lambda l: l.insert(1, 9))),
    ("insert neg", mut(lambda l: l.insert(-1, 9))),
    ("insert far neg", mut(lambda l: l.insert(-10, 9))),
    ("insert end", mut(lambda l: l.insert(100, 9))),
    ("pop", mut(lambda l: l.pop())),
    ("pop 0", mut(lambda l: l.pop(0))),
    ("pop neg", mut(lambda l: l.pop(-2))),
    ("pop out", mut(lambda l: l.pop(10))),
    ("pop empty", lambda: [].pop()),
    ("remove", mut(lambda l: l.remove(2))),
    ("remove missing", mut(lambda l: l.remove(7))),
    ("index m", lambda: [5, 6, 7, 6].index(6)),
    ("index start", lambda: [5, 6, 7, 6].index(6, 2)),
    ("index end", lambda: [5, 6, 7, 6].index(6, 2, 3)),
    ("index neg start", lambda: [5, 6, 7, 6].index(6, -1)),
    ("count", lambda: [1, 2, 1, 1].count(1)),
    ("reverse", mut(lambda l: l.reverse())),
    ("copy", lambda: (lambda l: (l.copy(), l.copy() is l))([1, 2])),
    ("clear", mut(lambda l: l.clear())),
    ("slice assign shrink", mut(setitem(slice(1, 3), [9]))),
    ("slice assign grow", mut(setitem(slice(1, 2), [7, 8, 9]))),
    ("slice assign iter", mut(setitem(slice(0, 2), range(3)))),
    ("slice assign self", mut(setself)),
    ("slice del", mut(delitem(slice(1, 3)))),
    ("del index", mut(delitem(0))),
    ("nested repr", lambda: repr([1, [2, "x"], (3,)])),
    ("str", lambda: str(["a"])),
    ("unhashable", lambda: hash([1])),
])

lst = []
for i in range(20):
    lst.append(i)
while len(lst) > 3:
    lst.pop()
print(lst)
lst = [0, 1, 2, 3]
lst[1:3] = [9]
print(lst)
p = list(range(9))
k = 4
p[:k + 1] = p[k::-1]
print(p)
