# int.to_bytes and int.from_bytes: both byte orders, signed output, range
# checks at the edges for small and heap integers, and the errors.
print((255).to_bytes(1, 'big'), (256).to_bytes(2, 'big'), (256).to_bytes(2, 'little'), (0).to_bytes(0, 'big'))
print((-1).to_bytes(4, 'little', signed=True), (-129).to_bytes(2, 'big', signed=True), (127).to_bytes(1, 'big', signed=True))
print((-128).to_bytes(1, 'big', signed=True), (2**64 - 1).to_bytes(8, 'big'), (2**64).to_bytes(9, 'little'))
print((-(2**63)).to_bytes(8, 'big', signed=True), (2**63 - 1).to_bytes(8, 'little', signed=True))
print((-(2**70)).to_bytes(10, 'little', signed=True), (0x0102030405060708090a).to_bytes(12, 'big'))
print((1).to_bytes(5, 'big'), (-2).to_bytes(6, 'little', signed=True), (1073741823).to_bytes(4, 'little'))
cases = [(256, 1, False), (-1, 4, False), (-129, 1, True), (128, 1, True), (2**64, 8, False),
         (-(2**63) - 1, 8, True), (2**63, 8, True), (1, 0, False), (-(2**40), 10, False), (65536, 2, False),
         (-32769, 2, True), (8388608, 3, True)]
for v, n, s in cases:
    try:
        print(v.to_bytes(n, 'big', signed=s))
    except OverflowError:
        print('OverflowError', v, n, s)
try:
    (1).to_bytes(-1, 'big')
except ValueError:
    print('ValueError')
print(int.from_bytes(b'\x01\x00', 'little'), int.from_bytes(b'\x01\x00', 'big'), int.from_bytes(b'', 'big'))
print(int.from_bytes(bytes(range(1, 11)), 'big'), int.from_bytes(bytes(range(1, 11)), 'little'))
print(int.from_bytes(b'\xff' * 4, 'big'), int.from_bytes(b'\xff' * 16, 'little'), int.from_bytes(b'\x00' * 12 + b'\x01', 'big'))
print(int.from_bytes(bytearray(b'\x12\x34'), 'big'), int.from_bytes(b'\x00\x00\x00\x40', 'little'))
for v in [0, 1, 255, 2**30, 2**100 + 12345, 7**77]:
    n = (v.bit_length() + 7) // 8
    print(int.from_bytes(v.to_bytes(n, 'little'), 'little') == v, int.from_bytes(v.to_bytes(n + 3, 'big'), 'big') == v)
try:
    int.from_bytes(b'\x01', 'middle')
except ValueError:
    print('ValueError byteorder')
