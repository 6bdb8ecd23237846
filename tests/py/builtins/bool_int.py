# bool is a subclass of int.
print(isinstance(True, int), issubclass(bool, int), isinstance(False, bool))
print(True.bit_length(), True + True, True.to_bytes(1, "little"), hash(True), {True: 1}[1], int.__name__)
