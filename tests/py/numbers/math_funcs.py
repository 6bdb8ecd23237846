# Expected output hand-written: the math module works in single precision
# (math.pi reads back as 3.141593: values are rounded to 22 mantissa bits).
import math
print(math.pi, math.e, math.pi * 2, type(math.pi).__name__)
print(math.sqrt(2), math.sqrt(0), math.sqrt(16), math.exp(1), math.exp(0), math.log(math.e), math.log(8, 2), math.log(100, 10))
print(math.sin(0), math.cos(0), math.sin(math.pi / 2), math.cos(math.pi), math.tan(math.pi / 4))
print(math.asin(1), math.acos(1), math.atan(1), math.atan2(1, 1), math.atan2(-1, -1), math.asin(2), math.acos(-2))
print(math.ceil(1.2), math.ceil(-1.2), math.floor(1.8), math.floor(-1.8), math.trunc(-2.7), math.trunc(2.7))
print(type(math.floor(2.5)).__name__, math.floor(1e20) > 2**60, math.ceil(5), math.floor(-0.5))
print(math.copysign(3, -0.0), math.copysign(-2.5, 1), math.fabs(-3), math.fmod(7, 3), math.fmod(-7, 3), math.fmod(7, -3))
print(math.frexp(8.0), math.frexp(0.0), math.frexp(-3.0), math.ldexp(0.75, 4), math.ldexp(1, -1), math.ldexp(3, 2.9))
print(math.modf(2.5), math.modf(-3.25), math.modf(4.0))
print(math.isfinite(1.0), math.isfinite(float('inf')), math.isinf(float('-inf')), math.isinf(1e38), math.isnan(float('nan')), math.isnan(0))
print(math.degrees(math.pi), math.radians(180), math.degrees(1), math.radians(90))
print(math.pow(2, 10), math.pow(2, 0.5), math.pow(-8, 1 / 3), math.pow(0, 0), math.sqrt(2**70), math.exp(100))
for f in [lambda: math.sqrt(-1), lambda: math.log(0), lambda: math.log(-1), lambda: math.log(8, 1), lambda: math.log(8, 0),
          lambda: math.log(8, -2)]:
    try:
        f()
    except ValueError:
        print('ValueError')
for f in [lambda: math.floor(float('inf')), lambda: math.ceil(float('-inf')), lambda: math.trunc(float('nan'))]:
    try:
        f()
    except (OverflowError, ValueError) as e:
        print(type(e).__name__)
try:
    math.sqrt('x')
except TypeError:
    print('TypeError')
