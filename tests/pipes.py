"""The program with its standard streams on pipes."""

import os
import select
import subprocess
import time

from harness import COMMAND, ENDING, PROMPT, WAITING, dialogue, differs, written

__unittest = True


class PipeSession:
    """The program with its three standard streams on pipes.

    Standard input stays open until close_input(), so that a test can tell
    a program that waits for more input from one that has ended.
    """

    def __init__(self, args=(), env=None, command=None):
        self.proc = subprocess.Popen(
            [*(command or COMMAND), *args],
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

    def expect(self, expected, quiet=WAITING):
        """Read until the output is expected, and fail as soon as it can't
        become so: it differs, it ends, or the program goes quiet for longer
        than quiet seconds."""
        fd = self.proc.stdout.fileno()
        data = b""
        deadline = time.monotonic() + PROMPT
        while data != expected and expected.startswith(data):
            # Time to start up, then WAITING between one write and the next.
            left = deadline - time.monotonic() if not data else quiet
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                break
            chunk = os.read(fd, len(expected) - len(data))
            if not chunk:
                break
            data += chunk
        if data != expected:
            # Show the rest of what the program wrote, too.
            while len(data) < 65536 and select.select([fd], [], [], 0.1)[0]:
                chunk = os.read(fd, 4096)
                if not chunk:
                    break
                data += chunk
            failure = differs("standard output", expected, data)
            errors = self.proc.stderr.read() if self.ends_within(0.1) else b""
            if errors:  # it ended, and perhaps said why
                failure.args = (f"{failure}\n  standard error {errors!r}",)
            raise failure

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

    def expect_pause(self):
        """The program keeps waiting for Enter, and ends once it is sent."""
        if self.ends_within(WAITING):
            raise AssertionError("ended without waiting for Enter")
        self.send(written("\n"))

    def expect_end(self):
        """The program ends with status 0 with its input still open, and
        writes nothing more on standard output and nothing on standard
        error."""
        try:
            status = self.proc.wait(timeout=ENDING)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"still running after {ENDING} s") from None
        finally:
            self.kill()
        rest, errors = self.proc.stdout.read(), self.proc.stderr.read()
        for what, expected, actual in (("more on standard output", b"", rest),
                                       ("standard error", b"", errors),
                                       ("exit status", 0, status)):
            if actual != expected:
                raise differs(what, expected, actual)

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


def run_a_whole_dialogue(command):
    """Answers 2 and 3 to the program that command starts, over pipes; it
    shows the volume, waits for Enter and ends."""
    with PipeSession(command=command) as run:
        run.send(b"2\n3\n")
        run.expect(dialogue("37.6991"))
        run.expect_pause()
        run.expect_end()
