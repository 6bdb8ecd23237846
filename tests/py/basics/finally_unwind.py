# break, continue and return leaving finally bodies, with loops of every
# kind around and inside them.
def loop_control(seq):
    out = []
    for i in seq:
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


print(loop_control(range(6)))
print(loop_control([0, 1, 2, 3, 4, 5]))
print(loop_control(iter([0, 1, 4, 9])))


def return_from_loop_in_finally():
    try:
        return "try"
    finally:
        for x in [1, 2, 3]:
            if x == 2:
                return "loop %d" % x


print(return_from_loop_in_finally())


def break_in_finally_after_exception():
    for i in range(3):
        try:
            raise ValueError(i)
        finally:
            break
    return "swallowed", i


print(break_in_finally_after_exception())


def continue_through_finally():
    log = []
    for i in range(4):
        try:
            if i < 2:
                continue
            log.append(i)
        finally:
            log.append("f%d" % i)
    return log


print(continue_through_finally())


def while_break_in_finally():
    n = 0
    while True:
        try:
            n += 1
        finally:
            if n >= 3:
                break
    return n


print(while_break_in_finally())


def nested_returns():
    try:
        try:
            return 1
        finally:
            try:
                return 2
            finally:
                pass
    finally:
        for c in "ab":
            pass


print(nested_returns())


def with_and_finally():
    class CM:
        def __enter__(self):
            return self

        def __exit__(self, *a):
            print("exit")

    for i in range(3):
        with CM():
            try:
                if i == 1:
                    break
            finally:
                print("finally", i)
    return i


print(with_and_finally())
