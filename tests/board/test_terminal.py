"""A person at a terminal program: picocom on the board's pseudo-terminal,
inside a tmux server of the test's own, typing at the REPL key by key and
reading the screen."""
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from boardlib import Board  # noqa: E402

# Generous: the machine running the tests may be loaded; every wait ends as
# soon as the screen shows what it waits for.
WAIT = 30.0


def process_gone(pid):
    """True once pid has exited (a zombie counts as gone: its parent reaps
    it, not us)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True


def end_process(pid):
    """Hang-up, then termination, then kill, each given time to work."""
    for sig in (signal.SIGHUP, signal.SIGTERM, signal.SIGKILL):
        if process_gone(pid):
            return
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not process_gone(pid):
            time.sleep(0.02)


class Terminal:
    """picocom on PORT in a detached tmux session whose server has its own
    socket and configuration in FOLDER. close() ends the server and the
    terminal program, whatever state they are in."""

    def __init__(self, folder, port, width=120, height=50):
        self.socket = os.path.join(folder, "tmux.sock")
        conf = os.path.join(folder, "tmux.conf")
        with open(conf, "w") as f:
            # A pane whose program died stays readable: its last screen
            # explains the failure.
            f.write("set -g remain-on-exit on\nset -g history-limit 5000\n")
        self.env = dict(os.environ, TERM="xterm")
        self.env.pop("TMUX", None)
        self.server_pid = None
        self.pane_pid = None
        self.tmux("-f", conf, "new-session", "-d", "-x", str(width), "-y", str(height),
                  "picocom", "-q", "-b", "115200", port)
        try:
            self.server_pid = int(self.tmux("display-message", "-p", "#{pid}"))
            self.pane_pid = int(self.tmux("display-message", "-p", "#{pane_pid}"))
        except Exception:
            self.close()
            raise

    def tmux(self, *args):
        r = subprocess.run(["tmux", "-S", self.socket] + list(args), env=self.env, capture_output=True,
                           text=True, timeout=WAIT)
        if r.returncode != 0:
            raise RuntimeError("tmux %s: %s" % (args[0], r.stderr.strip()))
        return r.stdout

    def type(self, text):
        """Types text literally, as keys."""
        self.tmux("send-keys", "-l", text)

    def keys(self, *names):
        """Presses named keys: Enter, Up, Tab, BSpace, C-c, C-d, ..."""
        self.tmux("send-keys", *names)

    def screen(self):
        """Everything shown so far, scrollback included, wrapped lines
        joined, trailing spaces kept."""
        return self.tmux("capture-pane", "-p", "-J", "-N", "-S", "-")

    def wait_for(self, text, count=1, timeout=WAIT):
        """Waits until the screen shows text at least count times; returns
        the screen."""
        deadline = time.monotonic() + timeout
        while True:
            s = self.screen()
            if s.count(text) >= count:
                return s
            if time.monotonic() > deadline:
                raise AssertionError("the screen never showed %r %d times; it shows:\n%s" % (text, count, s))
            time.sleep(0.05)

    def last_lines(self, n):
        lines = self.screen().rstrip("\n").split("\n")
        return [line.rstrip() for line in lines[-n:]]

    def wait_for_last_lines(self, expected, timeout=WAIT):
        """Waits until the screen's last lines (trailing spaces dropped) are
        the expected ones."""
        deadline = time.monotonic() + timeout
        while True:
            got = self.last_lines(len(expected))
            if got == expected:
                return
            if time.monotonic() > deadline:
                raise AssertionError("last lines %r, expected %r; screen:\n%s" % (got, expected, self.screen()))
            time.sleep(0.05)

    def close(self):
        try:
            subprocess.run(["tmux", "-S", self.socket, "kill-server"], env=self.env, capture_output=True,
                           timeout=WAIT)
        except subprocess.TimeoutExpired:
            pass
        for pid in (self.pane_pid, self.server_pid):
            if pid is not None:
                end_process(pid)


@unittest.skipUnless(shutil.which("tmux") and shutil.which("picocom"), "needs tmux and picocom")
class PersonAtTerminal(unittest.TestCase):
    def test_typing_at_the_repl(self):
        b = Board({"code.py": "print('hello from code.py')\n"}, open_console=False)
        self.addCleanup(b.close)
        t = Terminal(b.dir, b.port)
        self.addCleanup(t.close)

        t.wait_for("Press any key to enter the REPL. Use CTRL-D to reload.")
        self.assertIn("hello from code.py", t.screen())
        t.keys("Enter")
        t.wait_for(">>> ")

        # A for loop: the body line is indented by the board, not by us;
        # the next line is indented too, and Backspace takes the four
        # spaces back at once so that Enter ends the statement.
        t.type("for i in range(4):")
        t.keys("Enter")
        t.wait_for("...     ")
        t.type("print(i * i)")
        t.keys("Enter")
        t.wait_for("...     print(i * i)")
        t.wait_for("...     ", count=2)
        t.keys("BSpace", "Enter")
        t.wait_for_last_lines(["0", "1", "4", "9", ">>>"])

        # History: two lines back is the first of these two; Enter runs it.
        t.type("1 + 1")
        t.keys("Enter")
        t.type("6 * 7")
        t.keys("Enter")
        t.wait_for_last_lines(["42", ">>>"])
        t.keys("Up", "Up")
        t.wait_for_last_lines([">>> 1 + 1"])
        t.keys("Enter")
        t.wait_for_last_lines([">>> 1 + 1", "2", ">>>"])

        # Tab completion of str. methods: a single candidate completes in
        # place; several are listed and the line comes back as typed.
        t.type("str.up")
        t.keys("Tab")
        t.wait_for_last_lines([">>> str.upper"])
        t.type("('shout')")
        t.keys("Enter")
        t.wait_for_last_lines([">>> str.upper('shout')", "'SHOUT'", ">>>"])
        t.type("str.is")
        t.keys("Tab")
        t.wait_for_last_lines([">>> str.is"])
        listing = t.screen().rsplit("'SHOUT'", 1)[1]
        for name in ("isalpha", "isdigit", "islower", "isspace", "isupper"):
            self.assertIn(name, listing)
        self.assertNotIn("upper ", listing)
        t.keys("C-c")
        t.wait_for_last_lines([">>> str.is", ">>>"])

        # Ctrl-C stops a running loop, and the REPL carries on.
        t.type("for i in range(10 ** 9):")
        t.keys("Enter")
        t.type("if i == 2000: print('spinning')")
        t.keys("Enter")
        t.wait_for("...     if i == 2000: print('spinning')")
        t.wait_for("...     ", count=4)
        t.keys("BSpace", "Enter")
        t.wait_for("spinning")
        t.keys("C-c")
        t.wait_for("KeyboardInterrupt")
        t.wait_for_last_lines(["KeyboardInterrupt:", ">>>"])
        t.type("print('after', 'stop')")
        t.keys("Enter")
        t.wait_for_last_lines(["after stop", ">>>"])

        # Ctrl-D: soft reboot, code.py runs again, a key brings the REPL back.
        t.keys("C-d")
        t.wait_for("soft reboot")
        t.wait_for("hello from code.py", count=2)
        t.wait_for("Press any key to enter the REPL. Use CTRL-D to reload.", count=2)
        t.keys("Enter")
        t.wait_for_last_lines([">>>"])

        # The documented host key, typed through the terminal program,
        # powers the board off.
        t.keys("C-]")
        self.assertEqual(b.proc.wait(WAIT), 0)


if __name__ == "__main__":
    unittest.main()
