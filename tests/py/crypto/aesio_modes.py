# AES in the three modes: FIPS 197 and SP 800-38A answers, CBC chaining
# across calls, CTR's fresh keystream block per call, and the buffer rules.
import aesio

key = bytes.fromhex("2b7e151628aed2a6abf7158809cf4f3c")
iv = bytes.fromhex("000102030405060708090a0b0c0d0e0f")
pt = bytes.fromhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51")
print(aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR, aesio.block_size, aesio.key_size)

ecb = aesio.AES(bytes(range(16)))
out = bytearray(16)
ecb.encrypt_into(bytes.fromhex("00112233445566778899aabbccddeeff"), out)
print(out.hex(), ecb.mode)
ecb.decrypt_into(bytes(out), out)
print(out.hex())

cbc = aesio.AES(key, aesio.MODE_CBC, iv)
out = bytearray(32)
cbc.encrypt_into(pt, out)
print(out.hex())
# The chaining block carries over: two calls give the same as one.
cbc2 = aesio.AES(key, aesio.MODE_CBC, iv)
a, b = bytearray(16), bytearray(16)
cbc2.encrypt_into(pt[:16], a)
cbc2.encrypt_into(pt[16:], b)
print(a + b == out)
dec = aesio.AES(key, aesio.MODE_CBC, IV=iv)
back = bytearray(32)
dec.decrypt_into(out, back)
print(back == pt)

ctr_iv = bytes.fromhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")
ctr = aesio.AES(key, aesio.MODE_CTR, ctr_iv)
one = bytearray(10)
two = bytearray(10)
ctr.encrypt_into(pt[:10], one)
ctr.encrypt_into(pt[10:20], two)
print(one.hex(), two.hex())
ctr = aesio.AES(key, aesio.MODE_CTR, ctr_iv)
whole = bytearray(20)
ctr.encrypt_into(pt[:20], whole)
print(whole[:10] == one, whole[10:] == two)

# In place, and rekeyed.
buf = bytearray(pt[:16])
ecb.encrypt_into(buf, buf)
print(buf.hex())
ecb.rekey(bytes(range(16)))
ecb.mode = aesio.MODE_CBC
print(ecb.mode)

for bad in [lambda: aesio.AES(b"short"), lambda: aesio.AES(bytes(16), 3), lambda: aesio.AES(bytes(16), 2, bytes(15)),
            lambda: aesio.AES(bytes(16)).encrypt_into(bytes(15), bytearray(15)),
            lambda: aesio.AES(bytes(16), 2).encrypt_into(bytes(17), bytearray(17)),
            lambda: aesio.AES(bytes(16), 2).encrypt_into(bytes(16), bytearray(32)),
            lambda: aesio.AES(bytes(16)).encrypt_into(bytes(16), bytes(16)),
            lambda: aesio.AES(bytes(16)).encrypt_into(5, bytearray(16)),
            lambda: setattr(aesio.AES(bytes(16)), "mode", 5), lambda: aesio.AES(bytes(16)).rekey(bytes(20))]:
    try:
        bad()
        print("accepted")
    except (ValueError, TypeError, NotImplementedError) as e:
        print(type(e).__name__)
c = aesio.AES(bytes(16), aesio.MODE_CBC, "not a buffer" and 5)
c.encrypt_into(bytes(32), bytearray(32))
print("IV that is no buffer: zeros")
c = aesio.AES(bytes(32), aesio.MODE_CTR, counter=5, segment_size=128)
c.encrypt_into(b"", bytearray(0))
print("empty CTR call")
