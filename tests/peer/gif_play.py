# Plays each GIF named on standard input ("NAME FRAMES" lines after a count)
# and prints per file "ok W H COUNT DURATION MIN MAX", then one hex line of
# the 16-bit canvas per frame; or "err TYPE ARGS".
import sys

import gifio

for _ in range(int(sys.stdin.readline())):
    name, frames = sys.stdin.readline().split()
    try:
        g = gifio.OnDiskGif("/" + name)
    except Exception as e:
        print("err", type(e).__name__, e.args)
        continue
    print("ok", g.width, g.height, g.frame_count, g.duration, g.min_delay, g.max_delay)
    for _ in range(int(frames)):
        delay = g.next_frame()
        print(delay, bytes(memoryview(g.bitmap)).hex())
    g.deinit()
