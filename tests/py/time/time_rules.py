# The board's time rules: no wall clock, the first second of 2000, sleep's
# rounding, the struct_time type and mktime's argument checks.
import time

t = time.localtime(946684800)
print(t)
print(t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst, t[0], len(t), type(t).__name__)
print(tuple(time.localtime(2147483648.0))[:6], time.localtime(4294967295).tm_year)
for bad in [lambda: time.localtime(946684799), lambda: time.localtime(0), lambda: time.localtime(-5),
            lambda: time.localtime(1 << 40), lambda: time.localtime(-1.5), lambda: time.localtime(1e30),
            lambda: time.localtime(), lambda: time.localtime(None), lambda: time.time(), lambda: time.localtime("x"),
            lambda: time.mktime((1999, 12, 31, 23, 59, 59, 0, 0, -1)), lambda: time.mktime((2000, 1, 1)),
            lambda: time.mktime((2000, 1, 1, 0, 0, 0, 0, 0, -1, 0)), lambda: time.mktime([2000] * 9),
            lambda: time.mktime((2000, "1", 1, 0, 0, 0, 0, 0, -1)), lambda: time.struct_time((1, 2)),
            lambda: time.sleep(-0.01), lambda: time.sleep(-1), lambda: time.sleep("1"), lambda: time.sleep(1e30),
            lambda: time.sleep(float("nan"))]:
    try:
        bad()
        print("accepted")
    except (OverflowError, RuntimeError, TypeError, ValueError) as e:
        print(type(e).__name__)

s = time.struct_time((2001, 2, 3, 4, 5, 6, 0, 34, -1))
print(s, time.mktime(s), tuple(s) == (2001, 2, 3, 4, 5, 6, 0, 34, -1))
print(time.struct_time(range(9)))
print(time.mktime(time.localtime(1700000000)))

# Sleeping: -0.001 s rounds to 0 ms and is accepted; the clocks move on.
time.sleep(-0.001)
time.sleep(0)
t0, n0 = time.monotonic(), time.monotonic_ns()
time.sleep(0.03)
t1, n1 = time.monotonic(), time.monotonic_ns()
print(type(t0).__name__, type(n0).__name__, 0.02 < t1 - t0 < 1, 20000000 < n1 - n0 < 1000000000)
