# The colour wheel's corners and wrap, and the warning filter's actions.
import rainbowio
import warnings

print([hex(rainbowio.colorwheel(x)) for x in [0, 85, 170, 42.5, 256, 255, 84, 169, 300, 127, 212.5, 511.5, 1024]])
print(rainbowio.colorwheel(True), type(rainbowio.colorwheel(3)).__name__)
for bad in [lambda: rainbowio.colorwheel("x"), lambda: rainbowio.colorwheel(float("inf")),
            lambda: rainbowio.colorwheel(float("nan")), lambda: rainbowio.colorwheel(1e30)]:
    try:
        bad()
    except (TypeError, ValueError) as e:
        print(type(e).__name__)


class MyWarning(Warning):
    pass


warnings.warn("printed with the default filter")
warnings.warn("a subclass", MyWarning)
warnings.warn("a built-in subclass", category=FutureWarning)
warnings.simplefilter("ignore")
warnings.warn("never shown")
warnings.simplefilter("error")
for cat in [Warning, MyWarning]:
    try:
        warnings.warn("raised", cat)
    except Warning as e:
        print("raised", type(e).__name__, e.args)
warnings.simplefilter("always")
warnings.warn("every")
warnings.warn("every")
for bad in [lambda: warnings.simplefilter("default"), lambda: warnings.simplefilter("module"),
            lambda: warnings.simplefilter(None), lambda: warnings.warn("x", ValueError),
            lambda: warnings.warn("x", MyWarning()), lambda: warnings.warn(5), lambda: warnings.warn()]:
    try:
        bad()
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e.args)
