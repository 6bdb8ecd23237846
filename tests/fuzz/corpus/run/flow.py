try:
    with open("x") as f:
        pass
except OSError as e:
    raise ValueError from e
finally:
    del x
