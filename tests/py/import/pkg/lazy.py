print("loading pkg.lazy")
lazy = True
