# Expected output written by hand: the traceback report format of this
# system (no source lines). Reports of Python subclasses of exceptions.
import traceback


class AppError(Exception):
    def __init__(self, code, msg):
        super().__init__(msg)
        self.code = code


class Missing(KeyError):
    pass


def fail():
    raise AppError(7, "app failed")


try:
    fail()
except AppError as e:
    print(e.code, e.args)
    traceback.print_exception(e)
    traceback.print_exception(e, limit=-2147483648)
    saved = e

# A chain set by assignment on a subclass instance is reported.
late = Missing("key")
late.__context__ = saved
traceback.print_exception(late, limit=1)
print("--")
late.__suppress_context__ = True
traceback.print_exception(late)
