"""A fresh simulated board per test: its own temporary folder, flash image,
drive folder, event log and control socket; the console on a
pseudo-terminal opened with pyserial. Every process started is ended."""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import serial

OSTREL = os.environ.get("OSTREL", "ostrel")

# The drive partition's place on the flash chip: the FAT volume starts there
# (the partition table the USB host sees is made on the fly).
FLASH_VOLUME_OFFSET = 0x181000


def flash_drive_build():
    """True when the firmware keeps its drive on the flash chip (else a host
    folder stands in for it)."""
    r = subprocess.run([OSTREL, "--help"], capture_output=True)
    return b"--disk PATH" in r.stdout


FLASH_DRIVE = flash_drive_build()


class Board:
    def __init__(self, files=None, extra_args=(), open_console=True):
        self.dir = tempfile.mkdtemp(prefix="ostrel-board-")
        self.drive = os.path.join(self.dir, "ostrel-drive")
        self.flash = os.path.join(self.dir, "ostrel-flash.bin")
        os.mkdir(self.drive)
        for name, text in (files or {}).items():
            path = os.path.join(self.drive, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb" if isinstance(text, bytes) else "w") as f:
                f.write(text)
        if FLASH_DRIVE:
            self._put_files_on_flash(files or {})
        self.events_path = os.path.join(self.dir, "events.jsonl")
        self.control_path = os.path.join(self.dir, "board.sock")
        self.out_path = os.path.join(self.dir, "host-stdout.txt")
        self.t_start = time.monotonic()
        self.out = open(self.out_path, "w")
        self.proc = subprocess.Popen(
            [OSTREL, "board", "--flash", self.flash, "--console", "pty",
             "--events", self.events_path, "--control", self.control_path] + list(extra_args),
            stdin=subprocess.DEVNULL, stdout=self.out, stderr=subprocess.STDOUT, cwd=self.dir)
        self.port = None
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(self.out_path) as f:
                for line in f:
                    if line.startswith("ostrel: console on "):
                        self.port = line.split()[-1]
            if self.port:
                break
            time.sleep(0.01)
        if not self.port:
            self.close()
            raise RuntimeError("board did not print its console")
        # A test that hands the console to a terminal program leaves it
        # closed here, so that nothing else reads the board's output.
        self.ser = serial.Serial(self.port, 115200, timeout=0.05) if open_console else None
        self.buf = b""

    # --- console ---------------------------------------------------------
    def write(self, data):
        if isinstance(data, str):
            data = data.encode()
        self.ser.write(data)
        self.ser.flush()

    def read_until(self, pattern, timeout=10.0):
        """Reads until pattern (bytes or str) appears; returns everything up
        to and including it and keeps the rest."""
        if isinstance(pattern, str):
            pattern = pattern.encode()
        deadline = time.monotonic() + timeout
        while True:
            i = self.buf.find(pattern)
            if i >= 0:
                got = self.buf[:i + len(pattern)]
                self.buf = self.buf[i + len(pattern):]
                return got
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %r; got %r" % (pattern, self.buf[-600:]))
            self.buf += self.ser.read(4096)

    def read_for(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.buf += self.ser.read(4096)
        got, self.buf = self.buf, b""
        return got

    def enter_repl(self):
        self.read_until("Press any key to enter the REPL")
        self.write(b"\r")
        return self.read_until(">>> ", timeout=15)

    # --- outside views ---------------------------------------------------
    def control(self, request):
        # The board makes its control socket while it starts: a test that
        # does not wait for console output may ask before it exists.
        deadline = time.monotonic() + 15
        while True:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.settimeout(5)
            try:
                s.connect(self.control_path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                s.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.02)
        s.sendall((json.dumps(request) + "\n").encode())
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        s.close()
        return json.loads(data)

    def events(self):
        if not os.path.exists(self.events_path):
            return []
        with open(self.events_path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def _put_files_on_flash(self, files):
        # First use formats the drive with its default files; the test's
        # files then go onto it with mtools, as a host would copy them.
        empty = os.path.join(self.dir, "format.py")
        with open(empty, "w") as f:
            f.write("")
        subprocess.run([OSTREL, "run", "--flash", self.flash, empty], check=True, capture_output=True)
        vol = "%s@@%d" % (self.flash, FLASH_VOLUME_OFFSET)
        if files:
            # A test naming its files means those to be the code on the drive.
            subprocess.run(["mdel", "-i", vol, "::/code.py"], capture_output=True)
        for name in files:
            parts = name.split("/")[:-1]
            for i in range(len(parts)):
                subprocess.run(["mmd", "-D", "s", "-i", vol, "::/" + "/".join(parts[:i + 1])], capture_output=True)
            subprocess.run(["mcopy", "-o", "-i", vol, os.path.join(self.drive, name), "::/" + name], check=True,
                           capture_output=True)

    def read_drive(self, name):
        if FLASH_DRIVE:
            vol = "%s@@%d" % (self.flash, FLASH_VOLUME_OFFSET)
            return subprocess.run(["mcopy", "-n", "-i", vol, "::/" + name, "-"], check=True,
                                  capture_output=True).stdout
        with open(os.path.join(self.drive, name), "rb") as f:
            return f.read()

    def drive_stamp(self, name):
        """The host folder's modification time of a drive file, or None on
        a flash drive (whose FAT time is fixed)."""
        if FLASH_DRIVE:
            return None
        return os.stat(os.path.join(self.drive, name)).st_mtime_ns

    def close(self):
        try:
            if getattr(self, "ser", None):
                self.ser.close()
        finally:
            if self.proc.poll() is None:
                self.proc.send_signal(signal.SIGTERM)
                try:
                    self.proc.wait(5)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
            self.out.close()
            shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def serial_ports_in(text):
    """The pseudo-terminals a board or program announced: {"UART0": path,
    "data port": path}."""
    ports = {}
    for line in text.splitlines():
        for what in ("UART0", "data port"):
            prefix = "ostrel: %s on " % what
            if line.startswith(prefix):
                ports[what] = line[len(prefix):].strip()
    return ports


class Program:
    """`ostrel run` of one script in a temporary folder, its output lines
    read as they come; the serial lines it was given (--uart pty, --data
    pty) are found from its announcements."""

    def __init__(self, source, args=(), ports=()):
        self.dir = tempfile.mkdtemp(prefix="ostrel-run-")
        path = os.path.join(self.dir, "prog.py")
        with open(path, "w") as f:
            f.write(source)
        self.err_path = os.path.join(self.dir, "stderr.txt")
        self.err = open(self.err_path, "w")
        self.proc = subprocess.Popen([OSTREL, "run"] + list(args) + ["prog.py"], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=self.err, cwd=self.dir)
        os.set_blocking(self.proc.stdout.fileno(), False)
        self.buf = b""
        self.ports = {}
        deadline = time.monotonic() + 10
        while len(self.ports) < len(ports):
            with open(self.err_path) as f:
                self.ports = serial_ports_in(f.read())
            if time.monotonic() > deadline:
                self.close()
                raise RuntimeError("program did not announce its serial ports")
            time.sleep(0.01)

    def read_until(self, pattern, timeout=10.0):
        if isinstance(pattern, str):
            pattern = pattern.encode()
        deadline = time.monotonic() + timeout
        while True:
            i = self.buf.find(pattern)
            if i >= 0:
                got = self.buf[:i + len(pattern)]
                self.buf = self.buf[i + len(pattern):]
                return got
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %r; got %r" % (pattern, self.buf[-600:]))
            chunk = self.proc.stdout.read(4096)
            if chunk:
                self.buf += chunk
            elif self.proc.poll() is not None and not chunk:
                raise AssertionError("program ended (%r) before %r; got %r; stderr %r" %
                                     (self.proc.returncode, pattern, self.buf[-600:], self.stderr()))
            else:
                time.sleep(0.005)

    def stderr(self):
        with open(self.err_path) as f:
            return f.read()

    def finish(self, timeout=10):
        """Waits for the end; returns (status, the rest of stdout)."""
        self.proc.wait(timeout)
        os.set_blocking(self.proc.stdout.fileno(), True)
        rest = self.buf + self.proc.stdout.read()
        self.buf = b""
        return self.proc.returncode, rest

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.err.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
