# Pins, the processor and digital I/O as a program sees them, with the errors
# of each wrong use.
import board
import digitalio
import microcontroller
from digitalio import DigitalInOut, Direction, DriveMode, Pull

# Names: a pin prints as its first board name, else its processor name.
print(board.D13, board.LED0, board.SDA, board.A0, microcontroller.pin.P_04, microcontroller.pin.P_26)
print(board.D13 is microcontroller.pin.P_13, board.A0 is microcontroller.pin.P_26, type(board.TX).__name__)
print(board.board_id)
print([n for n in ("TX", "RX", "SDA", "SCL", "D4", "MISO", "A5") if hasattr(board, n)])
print(hasattr(board, "D7"), hasattr(microcontroller.pin, "P_29"), hasattr(microcontroller.pin, "P_30"))

# Enumerations.
print(Direction.INPUT, Direction.OUTPUT, DriveMode.PUSH_PULL, DriveMode.OPEN_DRAIN, Pull.UP, Pull.DOWN)
print(microcontroller.ResetReason.POWER_ON, microcontroller.RunMode.BOOTLOADER)
print(Direction.INPUT == Direction.INPUT, Direction.INPUT == Direction.OUTPUT)

# The processor.
cpu = microcontroller.cpu
print(cpu.frequency, cpu.reset_reason, cpu.temperature, cpu.voltage)
uid = cpu.uid
print(type(uid).__name__, len(uid), uid == cpu.uid)
print(microcontroller.watchdog, microcontroller.delay_us(10))

# Interrupt masking nests.
microcontroller.disable_interrupts()
microcontroller.disable_interrupts()
microcontroller.enable_interrupts()
microcontroller.enable_interrupts()
microcontroller.on_next_reset(microcontroller.RunMode.NORMAL)
print("masking ok")

# A fresh pin is an unpulled input that reads low.
d = DigitalInOut(board.D5)
print(d.direction, d.pull, d.value)
d.switch_to_input(pull=Pull.UP)
print(d.pull, d.value)
d.pull = Pull.DOWN
print(d.pull, d.value)
d.pull = None
print(d.pull)
d.switch_to_output(value=True)
print(d.direction, d.value, d.drive_mode)
d.value = 0
print(d.value)
d.drive_mode = DriveMode.OPEN_DRAIN
print(d.drive_mode, d.value)
d.direction = Direction.INPUT
print(d.direction, d.pull)
d.direction = Direction.OUTPUT
print(d.direction, d.value, d.drive_mode)
d.switch_to_output(True, DriveMode.OPEN_DRAIN)
print(d.value, d.drive_mode)

with DigitalInOut(board.D6) as e:
    e.switch_to_output()
    print("in with", e.value)


def attempt(what, fn):
    try:
        r = fn()
        print(what, "->", r)
    except Exception as exc:
        print(what, "->", type(exc).__name__, exc)


out = DigitalInOut(board.D9)
out.switch_to_output()
inp = DigitalInOut(board.D10)
cases = [
    ("DigitalInOut(5)", lambda: DigitalInOut(5)),
    ("DigitalInOut()", lambda: DigitalInOut()),
    ("value= on input", lambda: setattr(inp, "value", True)),
    ("drive_mode on input", lambda: inp.drive_mode),
    ("drive_mode= on input", lambda: setattr(inp, "drive_mode", DriveMode.PUSH_PULL)),
    ("pull on output", lambda: out.pull),
    ("pull= on output", lambda: setattr(out, "pull", Pull.UP)),
    ("pull=1", lambda: inp.switch_to_input(pull=1)),
    ("pull=Direction", lambda: setattr(inp, "pull", Direction.INPUT)),
    ("drive_mode=0", lambda: out.switch_to_output(drive_mode=0)),
    ("direction=1", lambda: setattr(inp, "direction", 1)),
    ("direction=Pull.UP", lambda: setattr(inp, "direction", Pull.UP)),
    ("on_next_reset(2)", lambda: microcontroller.on_next_reset(2)),
    ("cpu.frequency=1", lambda: setattr(cpu, "frequency", 1)),
]
for what, fn in cases:
    attempt(what, fn)

# Every use after deinit is the one deinitialised error; deinit twice is fine.
out.deinit()
out.deinit()
for what, fn in [
    ("value", lambda: out.value),
    ("value=", lambda: setattr(out, "value", 1)),
    ("direction", lambda: out.direction),
    ("switch_to_input", lambda: out.switch_to_input()),
    ("switch_to_output", lambda: out.switch_to_output()),
    ("pull", lambda: out.pull),
    ("drive_mode", lambda: out.drive_mode),
    ("with", lambda: out.__enter__()),
]:
    attempt("deinited " + what, fn)
