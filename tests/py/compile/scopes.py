# Name resolution across functions, classes and comprehensions.
def outer():
    v = "outer v"

    class Inner:
        w = v

        def m(self):
            return v

    return Inner.w, Inner().m()


print(outer())


def cell_exc():
    try:
        raise ValueError("captured")
    except ValueError as e:
        get = lambda: str(e)
        msg = get()
    return msg


print(cell_exc())


def delete_cell():
    x = 1

    def read():
        return x

    del x
    try:
        read()
    except NameError:
        return "cell emptied"


print(delete_cell())
counter = 0


def bump():
    global counter
    counter += 10


bump()
bump()
print(counter)


def nl():
    n = 0

    def add(k):
        nonlocal n
        n += k
        return n

    add(2)
    add(3)
    return n


print(nl())


def defaults_with_lambda(f=lambda x=2: x * 3, *, g=lambda: "kw"):
    return f(), g()


print(defaults_with_lambda())


def gen_finally():
    try:
        yield 1
        yield 2
    finally:
        print("gen cleanup")


g = gen_finally()
for v in g:
    print("got", v)
    break
g.close()


def loop_control():
    out = []
    for i in range(6):
        try:
            try:
                if i % 2:
                    continue
                out.append(i)
            finally:
                out.append("f")
        finally:
            if i == 4:
                break
    return out


print(loop_control())


def cond_expr(a):
    if (1 if a else 0) and a < 10 > 5:
        return "yes"
    return "no"


print(cond_expr(3), cond_expr(0), cond_expr(20))
print([(a, b) for (a, b) in zip("xy", "zw")])
print({(i, j) for i in range(2) for j in range(2) if i != j} == {(0, 1), (1, 0)})


def kw_star(a, *args, key=None, **rest):
    return a, args, key, sorted(rest)


print(kw_star(1, 2, 3, key=4, z=5, y=6))
print(kw_star(*"ab", **{"key": "k"}))


class Meta:
    items = [1, 2]
    total = sum(items)

    def gen(self):
        yield from self.items


print(Meta.total, list(Meta().gen()))
while True:
    try:
        break
    finally:
        print("while finally")
else:
    print("not reached")
x = 1


def shadow():
    return [x for x in range(3)], x


print(shadow())
