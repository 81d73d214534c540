"""The program with its standard streams on pipes."""

import fcntl
import os
import select
import struct
import subprocess
import termios
import threading
import time

from harness import BUSY, COMMAND, POLL, Watch, dialogue, differs, unreadable, written

__unittest = True


class PipeSession:
    """The program with its three standard streams on pipes.

    Standard input stays open until close_input(), so that a test can tell
    a program that waits for more input from one that has ended; or feed()
    sends it and closes it from a thread of its own.
    """

    def __init__(self, args=(), env=None, command=None):
        self.proc = subprocess.Popen(
            [*(command or COMMAND), *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=env,
        )
        self.feeding = False  # a feed() has input still to send or to close
        self.feeder = None

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def close_input(self):
        self.proc.stdin.close()

    def feed(self, *pieces, pause=0.0):
        """Send each piece, then close the input, from a thread of its own,
        as another process would: pause seconds before each piece but the
        first, and before the close. All that while the program may wait
        for input, and is not taken as stuck."""
        self.feeding = True

        def feed():
            try:
                for number, piece in enumerate(pieces):
                    if number:
                        time.sleep(pause)
                    self.send(piece)
                time.sleep(pause)
                self.close_input()
            except (BrokenPipeError, ValueError):  # it ended, or was ended, first
                pass
            finally:
                self.feeding = False

        self.feeder = threading.Thread(target=feed)
        self.feeder.start()

    def input_left(self):
        """Whether the program has input left: input that a feed() is still
        to send or close, or bytes sent that it has not read yet, its input
        closed or not. Those are counted on its own end of the pipe: what is
        sent stays there until it reads it."""
        if self.feeding:
            return True
        path = f"/proc/{self.proc.pid}/fd/0"
        try:
            pipe = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        except (FileNotFoundError, ProcessLookupError):  # it has ended
            return False
        except OSError as error:
            raise unreadable(path, error) from None
        try:
            count = fcntl.ioctl(pipe, termios.FIONREAD, bytes(4))
        finally:
            os.close(pipe)
        return struct.unpack("i", count)[0] > 0

    def watch(self):
        return Watch(self.proc.pid, self.input_left)

    def expect(self, expected, budget=BUSY):
        """Read until the output is expected, and fail as soon as it can't
        become so: it differs, the program ends, or it waits for input or
        is stuck before that. budget: the processor seconds it may take."""
        fd = self.proc.stdout.fileno()
        data = b""
        watch = self.watch()
        why = None
        while data != expected and expected.startswith(data):
            if not select.select([fd], [], [], POLL)[0]:
                why = watch.stuck(budget=budget)
                if why:
                    break
                continue
            chunk = os.read(fd, len(expected) - len(data))
            if not chunk:
                why = "it ended"
                break
            data += chunk
            watch.waits_for_input(wrote=True)
        if data != expected:
            # Show the rest of what the program wrote, too.
            while len(data) < 65536 and select.select([fd], [], [], 0.1)[0]:
                chunk = os.read(fd, 4096)
                if not chunk:
                    break
                data += chunk
            failure = differs(f"standard output, when {why}" if why else "standard output",
                              expected, data)
            errors = self.left(self.proc.stderr) if self.proc.poll() is not None else b""
            if errors:  # it ended, and perhaps said why
                failure.args = (f"{failure}\n  standard error {errors!r}",)
            raise failure

    def wait(self):
        """Wait until the program ends (None), or why it will not by itself:
        it waits for input (Watch.WAITS), or is stuck."""
        watch = self.watch()
        while self.proc.poll() is None:
            why = watch.stuck()
            if why:
                return why
            time.sleep(POLL)
        return None

    def expect_waiting(self, what="input"):
        """The program comes to wait for what, for input, having written
        nothing more."""
        why = self.wait()
        if not why:
            raise AssertionError(f"ended without waiting for {what}")
        if why != Watch.WAITS:
            raise AssertionError(f"never came to wait for {what}: {why}")
        fd = self.proc.stdout.fileno()
        more = b""
        while len(more) < 65536 and select.select([fd], [], [], 0)[0]:
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            more += chunk
        if more:
            raise differs(f"nothing more on standard output before it waits for {what}",
                          b"", more)

    def expect_pause(self):
        """The program comes to wait for Enter, and ends once it is sent."""
        self.expect_waiting("Enter")
        self.send(written("\n"))

    def expect_end(self):
        """The program ends with status 0 with its input still open, and
        writes nothing more on standard output and nothing on standard
        error."""
        try:
            self.end()
        finally:
            self.kill()
        rest, errors = self.left(self.proc.stdout), self.left(self.proc.stderr)
        for what, expected, actual in (("more on standard output", b"", rest),
                                       ("standard error", b"", errors),
                                       ("exit status", 0, self.proc.returncode)):
            if actual != expected:
                raise differs(what, expected, actual)

    def end(self):
        """Wait for the program to end; fail if it waits for input or is
        stuck instead."""
        why = self.wait()
        if why:
            raise AssertionError(f"still running: {why}")

    @staticmethod
    def left(stream):
        """What an ended program left unread in stream: all that is there,
        without waiting for the stream's end, which a process it started may
        keep open (a wineserver that a Windows program started holds on to
        the program's standard streams)."""
        os.set_blocking(stream.fileno(), False)
        data = b""
        try:
            while chunk := os.read(stream.fileno(), 65536):
                data += chunk
        except BlockingIOError:
            pass
        return data

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        try:
            self.proc.stdin.close()
        except BrokenPipeError:  # what it was sent and did not read
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        self.proc.stdout.close()
        self.proc.stderr.close()


def run_to_end(*typed, pause=0.0):
    """Runs the program with the pieces typed as its whole input, fed to it
    pause seconds apart (PipeSession.feed), to its end, and returns its exit
    status, standard output and standard error; fails if it waits for more
    input or is stuck instead."""
    with PipeSession() as session:
        session.feed(*typed, pause=pause)
        try:
            session.end()
        finally:
            if session.proc.poll() is None:
                session.proc.kill()
            session.feeder.join()
        return (session.proc.wait(), session.left(session.proc.stdout),
                session.left(session.proc.stderr))


def run_a_whole_dialogue(command):
    """Answers 2 and 3 to the program that command starts, over pipes; it
    shows the volume, waits for Enter and ends."""
    with PipeSession(command=command) as run:
        run.send(b"2\n3\n")
        run.expect(dialogue("37.6991"))
        run.expect_pause()
        run.expect_end()
