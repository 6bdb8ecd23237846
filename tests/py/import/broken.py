print("loading broken")
partial = 1
raise ValueError("broken on purpose")
