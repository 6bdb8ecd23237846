# Exception objects keep their identity, class and attributes wherever they
# are stored or raised again: __cause__, __context__, raise of a saved
# instance, bare raise, attributes set from Python, throw() into generators
# and delegations, __exit__, finally, and the StopIteration a generator leaks.
class MyError(Exception):
    def __init__(self, msg, code=0):
        super().__init__(msg)
        self.code = code

class Sub(MyError):
    pass

def show(label, e):
    c = e.__cause__
    x = e.__context__
    print(label, type(e).__name__, e.args,
          'cause:', type(c).__name__, getattr(c, 'code', None), c.args if c is not None else None,
          'context:', type(x).__name__, getattr(x, 'code', None), e.__suppress_context__)

# raise from a user instance, kept as it is
try:
    try:
        raise MyError('inner', 7)
    except MyError as e:
        saved = e
        raise ValueError('outer') from e
except ValueError as err:
    show('from', err)
    print(err.__cause__ is saved, err.__context__ is saved, isinstance(err.__cause__, MyError))

# raise from a user class (instantiated)
class Plain(MyError):
    def __init__(self):
        super().__init__('plain', 13)
try:
    raise KeyError('k') from Plain
except KeyError as err:
    print('from class', type(err.__cause__).__name__, err.__cause__.args)

# implicit context is the user instance
try:
    try:
        raise Sub('a', 3)
    except Exception:
        raise TypeError('b')
except TypeError as err:
    show('context', err)

# a user exception with a user cause and context
try:
    try:
        raise MyError('first', 1)
    except MyError as first:
        raise Sub('second', 2) from first
except Sub as err:
    show('user from user', err)
    print(err.__cause__.code, err.__context__.code)

# re-raise a saved instance elsewhere keeps its identity and attributes
def keep():
    try:
        raise Sub('saved', 5)
    except Sub as e:
        return e
s = keep()
try:
    raise s
except MyError as e:
    print('reraise saved', e is s, e.code, type(e).__name__)

# bare raise inside nested handlers re-raises the right one
try:
    try:
        raise MyError('x', 9)
    except MyError:
        try:
            raise KeyError('y')
        except KeyError:
            pass
        raise
except MyError as e:
    print('bare raise', type(e).__name__, e.code, type(e.__context__).__name__)

# attributes set from Python code
e1 = MyError('a', 1)
e2 = Sub('b', 2)
e2.__cause__ = e1
e2.__context__ = ValueError('v')
show('set attrs', e2)
e2.__cause__ = None
print(e2.__cause__, e2.__suppress_context__)
try:
    e2.__cause__ = 5
except TypeError:
    print('TypeError cause 5')

# throw into a generator: the generator sees the user instance
def gen():
    try:
        yield 1
    except MyError as e:
        print('gen caught', type(e).__name__, e.code)
        try:
            raise ValueError('in gen')
        except ValueError as v:
            print('gen context', type(v.__context__).__name__, v.__context__.code)
        yield 2
    try:
        yield 3
    finally:
        print('gen finally')
g = gen()
next(g)
print(g.throw(Sub('t', 4)))
print(next(g))
try:
    g.throw(MyError('u', 6))
except MyError as e:
    print('thrown out', type(e).__name__, e.code)

# a user exception thrown into a delegating generator reaches the inner one
def inner():
    try:
        yield 'i'
    except MyError as e:
        yield 'inner caught %s %d' % (type(e).__name__, e.code)
def outer():
    r = yield from inner()
    yield r
g = outer()
next(g)
print(g.throw(Sub('d', 8)))

# __context__ through a with block's __exit__
class CM:
    def __enter__(self):
        return self
    def __exit__(self, t, v, tb):
        print('exit got', t.__name__, v.code)
        raise KeyError('from exit')
try:
    with CM():
        raise Sub('w', 11)
except KeyError as e:
    print('with context', type(e.__context__).__name__, e.__context__.code)

# context in a finally that raises
try:
    try:
        raise MyError('f', 12)
    finally:
        raise IndexError('fin')
except IndexError as e:
    print('finally context', type(e.__context__).__name__, e.__context__.code)

# StopIteration value of a user subclass
class MyStop(StopIteration):
    pass
def g2():
    yield 1
    raise MyStop(5)
try:
    for x in g2():
        pass
except RuntimeError as e:
    print('RuntimeError', type(e.__cause__).__name__)
except MyStop as e:
    print('MyStop leaked', e.value)

# An exception passing out through a with block keeps the context it got
# where it was raised; the handler further out does not replace it.
class Quiet:
    def __enter__(self):
        return self
    def __exit__(self, *a):
        return False
def through_with():
    try:
        raise ValueError(9)
    except:
        with Quiet():
            try:
                raise KeyError(70)
            except TypeError:
                pass
            finally:
                raise IndexError(100)
try:
    through_with()
except Exception as e:
    print(type(e).__name__, type(e.__context__).__name__, type(e.__context__.__context__).__name__)

# An exception from a called function that handled its own keeps that
# context; one without gets the caller's.
def callee(own):
    if own:
        try:
            raise KeyError('own')
        except KeyError:
            raise MyError('from callee', 1)
    raise MyError('plain', 2)
for own in (True, False):
    try:
        try:
            raise IndexError('caller')
        except IndexError:
            callee(own)
    except MyError as e:
        print(own, type(e.__context__).__name__, type(e.__context__.__context__).__name__)

# A bare raise in a called function raises the caller's exception.
def reraiser():
    raise
try:
    try:
        raise MyError('handled by caller', 3)
    except MyError:
        reraiser()
except MyError as e:
    print('bare raise in callee', e.code)
try:
    reraiser()
except RuntimeError:
    print('bare raise without exception: RuntimeError')
