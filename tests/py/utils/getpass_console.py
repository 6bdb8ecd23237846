# Password input from the console: no echo, backspace and delete remove the
# last character, other control bytes and Ctrl-D after text are ignored,
# Ctrl-D on an empty line is EOFError and Ctrl-C KeyboardInterrupt.
import getpass
import io

print(repr(getpass.getpass()))
s = io.StringIO()
print(repr(getpass.getpass("PIN? ", s)), repr(s.getvalue()))
print(repr(getpass.getpass(prompt="")))
print(repr(getpass.getpass("two: ")))
try:
    getpass.getpass("eof: ")
except EOFError:
    print("EOFError")
try:
    getpass.getpass("interrupt: ")
except KeyboardInterrupt:
    print("KeyboardInterrupt")
for bad in [lambda: getpass.getpass(5), lambda: getpass.getpass("x", 5)]:
    try:
        bad()
    except (TypeError, OSError) as e:
        print(type(e).__name__)
