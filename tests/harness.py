"""What the end-to-end tests share: the command that starts the program,
the program's fixed texts, and a session with the program over pipes."""

import os
import select
import shlex
import subprocess
import time

# CTest passes the path of the built program, and may name a command to run
# it under, such as valgrind.
BINARY = os.environ["TYNNYRI"]
COMMAND = [*shlex.split(os.environ.get("TYNNYRI_WRAPPER", "")), BINARY]

RADIUS_PROMPT = " Anna sade:  "
HEIGHT_PROMPT = " Anna korkeus:  "
LABEL = "\n Tynnyrin tilavuus = "

# How long a program that should be waiting for Enter must stay alive, and
# how long anything the program should do at once may take.
WAITING = 0.5
PROMPT = 10.0


def dialogue(volume):
    """Everything the program writes in one run that shows this volume."""
    return (RADIUS_PROMPT + HEIGHT_PROMPT + LABEL + volume).encode("ascii")


class PipeSession:
    """The program with its three standard streams on pipes.

    Standard input stays open until close_input(), so that a test can tell
    a program that waits for more input from one that has ended.
    """

    def __init__(self, args=(), env=None):
        self.proc = subprocess.Popen(
            [*COMMAND, *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=env,
        )

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def close_input(self):
        self.proc.stdin.close()

    def read(self, size, timeout=PROMPT):
        """Up to size bytes of standard output: fewer only if the program
        ends its output or goes quiet until the timeout."""
        fd = self.proc.stdout.fileno()
        data = b""
        deadline = time.monotonic() + timeout
        while len(data) < size:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                break
            chunk = os.read(fd, size - len(data))
            if not chunk:
                break
            data += chunk
        return data

    def quiet_for(self, seconds):
        """True if the program writes nothing more for that long."""
        fd = self.proc.stdout.fileno()
        return not select.select([fd], [], [], seconds)[0]

    def ends_within(self, seconds):
        try:
            self.proc.wait(timeout=seconds)
            return True
        except subprocess.TimeoutExpired:
            return False

    def finish(self):
        """Wait for the program to end with its input still open; return
        its exit status and whatever it wrote after what was read."""
        try:
            status = self.proc.wait(timeout=PROMPT)
        finally:
            self.kill()
        return status, self.proc.stdout.read(), self.proc.stderr.read()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if not self.proc.stdin.closed:
            self.proc.stdin.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        self.proc.stdout.close()
        self.proc.stderr.close()
