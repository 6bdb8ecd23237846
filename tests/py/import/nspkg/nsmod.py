print("loading nspkg.nsmod")
ns = "ns"
