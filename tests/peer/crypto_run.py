# Reads a count, then jobs from standard input, one a line; prints one
# result line (hex) per job:
#   H <alg> <hex>,<hex>,...      digest after each update
#   R <alg> <hex byte> <count>   digest of the byte repeated count times
#   A <mode> <e|d> <key> <iv|-> <hex>,<hex>,...  each call's output
import aesio
import hashlib
import sys

modes = {"ECB": aesio.MODE_ECB, "CBC": aesio.MODE_CBC, "CTR": aesio.MODE_CTR}
for _ in range(int(sys.stdin.readline())):
    job = sys.stdin.readline().rstrip("\n").split(" ")
    try:
        if job[0] == "H":
            h = hashlib.new(job[1])
            out = []
            for part in job[2].split(","):
                h.update(bytes.fromhex(part[1:]))
                out.append(h.digest().hex())
            print(",".join(out))
        elif job[0] == "R":
            h = hashlib.new(job[1])
            chunk = bytes.fromhex(job[2]) * 1000
            n = int(job[3])
            while n >= 1000:
                h.update(chunk)
                n -= 1000
            h.update(chunk[:n])
            print(h.digest().hex())
        else:
            iv = None if job[4] == "-" else bytes.fromhex(job[4])
            aes = aesio.AES(bytes.fromhex(job[3]), modes[job[1]], iv)
            out = []
            for part in job[5].split(","):
                src = bytes.fromhex(part[1:])
                dest = bytearray(len(src))
                (aes.encrypt_into if job[2] == "e" else aes.decrypt_into)(src, dest)
                out.append(dest.hex())
            print(",".join(out))
    except Exception as e:
        print("err", type(e).__name__)
