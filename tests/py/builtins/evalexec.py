# exec, eval and compile.
d = {}
exec("x = 1", d)
print(d["x"], eval("x + 1", d))
exec(compile("y = 2", "f", "exec"), d)
print(d["y"])
print(eval(compile("x * 10 + y", "e", "eval"), d))
print(eval("1 + 2"), eval(b"3 * 3"), exec("pass"))

g = {"a": 5}
l = {}
exec("b = a + 1", g, l)
print(l["b"], "b" in g)

z = 10
print(eval("z + 1"))
exec("z2 = z * 2")
print(z2)


def scope():
    local_v = 3
    return eval("local_v * 2", None, {"local_v": 4})


print(scope())

code = compile("for i in range(3): acc.append(i)", "<loop>", "exec")
acc = []
exec(code)
exec(code)
print(acc)

for bad in [lambda: compile("1", "f", "bad"), lambda: exec("1", 5), lambda: eval("1", {}, 5),
            lambda: compile(5, "f", "exec"), lambda: eval("1 +"), lambda: exec("x = (")]:
    try:
        bad()
    except (ValueError, TypeError, SyntaxError) as e:
        print(type(e).__name__)

try:
    exec("raise KeyError('k')", {})
except KeyError:
    print("KeyError propagates")
# The caller's names are intact after an exception inside exec.
print(z)

# "single" mode prints the value of an expression statement and keeps it as _.
exec(compile("6 * 7", "<s>", "single"))
exec(compile("w = 5", "<s>", "single"))
print(w, _)
