# Helper module for the import tests (not a test itself).
print("loading helper_mod")
value = 42


def double(x):
    return 2 * x


_private = 1
