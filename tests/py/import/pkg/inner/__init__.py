print("loading pkg.inner")
