# An exception class whose __new__ returns something that is not an
# instance of it (an unrelated object, the class itself, a number) cannot be
# raised, thrown or used as a cause: TypeError, as CPython does.


class NewObject(Exception):
    def __new__(cls, *args):
        return object()


class NewClass(Exception):
    def __new__(cls, *args):
        return NewClass


class NewOther(Exception):
    def __new__(cls, *args):
        return ValueError("instead")


def gen():
    yield 1


def attempt(label, f):
    try:
        f()
        print(label, "no exception")
    except TypeError:
        print(label, "TypeError")
    except Exception as e:
        print(label, type(e).__name__, e.args)


def raise_it(x):
    raise x


def throw_it(x):
    g = gen()
    next(g)
    g.throw(x)


for cls in (NewObject, NewClass):
    attempt(cls.__name__ + " raise class", lambda: raise_it(cls))
    attempt(cls.__name__ + " raise call", lambda: raise_it(cls()))
    attempt(cls.__name__ + " throw", lambda: throw_it(cls))
# Another exception made in its place is raised as it is.
attempt("NewOther raise class", lambda: raise_it(NewOther))
attempt("NewOther throw", lambda: throw_it(NewOther))


def cause_from_instance():
    raise KeyError("k") from NewOther


try:
    cause_from_instance()
except KeyError as e:
    print("cause", type(e.__cause__).__name__, e.__cause__.args)
