print("loading pkg.sub")
name = __name__
