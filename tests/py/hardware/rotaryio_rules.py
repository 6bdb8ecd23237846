# The encoder's Python-visible rules and errors (steps are driven in tests/board).
import board, rotaryio
e = rotaryio.IncrementalEncoder(board.D4, board.D5)
print(e.position, e.divisor)
e.position = 5
print(e.position)
e.divisor = 2
print(e.divisor)
e.deinit()
try:
    e.position
except ValueError as x:
    print("ValueError", x)
for args in [(board.D4, board.D4), (1, board.D5), (board.D4, board.D5, 0)]:
    try:
        rotaryio.IncrementalEncoder(*args)
    except Exception as x:
        print(type(x).__name__, x)
with rotaryio.IncrementalEncoder(board.D4, board.D5) as f:
    print(f.position)
