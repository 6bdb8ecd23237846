# Reads a count, then one hex-encoded document per line, from standard input and prints, per
# document, "ok <json.dumps of the decoded value>" or "err <exception type>".
import json
import sys

for _ in range(int(sys.stdin.readline())):
    line = sys.stdin.readline()
    data = bytes.fromhex(line.strip())
    try:
        v = json.loads(data)
    except Exception as e:
        print("err", type(e).__name__, isinstance(e, ValueError))
        continue
    try:
        print("ok", json.dumps(v))
    except Exception as e:
        print("dumpfail", type(e).__name__)
