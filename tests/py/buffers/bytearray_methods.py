# bytearray shares the byte-string methods of bytes and returns bytearrays.
b = bytearray(b"  Hello World  ")
print(b.strip(), b.upper(), b.lower(), b.split(), b.find(b"o"), b.rfind(b"o"), b.count(b"l"))
print(b.replace(b"l", b"L"), b.startswith(b"  H"), b.endswith(b" "), b.partition(b"o"))
print(bytearray(b"a,b,c").split(b","), bytearray(b"-").join([b"a", b"b"]), bytearray(b"ab").center(6))
print(bytearray(b"abc").isalpha(), bytearray(b"12").isdigit(), bytearray(b"AB").isupper())
print(bytearray.fromhex("01 ff"), bytearray(b"\x01\xff").hex(), bytearray(b"x\ny").splitlines())
print(bytearray(b"abc").index(b"c"), bytearray(b"a b").rsplit(), bytearray(b"xxa").lstrip(b"x"))
