"""The program with its standard streams on pipes."""

import fcntl
import os
import select
import struct
import subprocess
import termios
import threading
import time

from harness import (BUSY, COMMAND, POLL, WINE, Watch, dialogue, differs, run_again, unreadable,
                     unstarted, written)

__unittest = True


def unread_in(fd):
    """The bytes in a pipe, sent and not read yet, by either of its ends."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, bytes(4)))[0]


class PipeInput:
    """The pipe a program reads, by the end that the test writes to."""

    def __init__(self, stream):
        self.stream = stream
        self.name = f"pipe:[{os.fstat(stream.fileno()).st_ino}]"

    def reads(self, process, fd):
        path = f"/proc/{process}/fd/{fd}"
        try:
            return os.readlink(path) == self.name
        except (FileNotFoundError, ProcessLookupError):
            return False
        except OSError as error:
            raise unreadable(path, error) from None

    def unread(self, process, task, fd):
        if not self.stream.closed:
            return unread_in(self.stream.fileno()) > 0
        # Closed by the test, and read all the same: another process holds
        # a writing end, so the reader's own end is asked.
        path = f"/proc/{process}/fd/{fd}"
        try:
            pipe = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        except (FileNotFoundError, ProcessLookupError):  # it has ended
            return False
        except OSError as error:
            raise unreadable(path, error) from None
        try:
            return unread_in(pipe) > 0
        finally:
            os.close(pipe)


class PipeSession:
    """The program with its three standard streams on pipes.

    Standard input stays open until close_input(), so that a test can tell
    a program that waits for more input from one that has ended; or feed()
    sends it and closes it from a thread of its own.

    A run that Wine did not start (harness.unstarted) is made once more, at
    the moment the session sees it end: everything sent until then is sent
    again to the new run, and closed again if it was.
    """

    def __init__(self, args=(), env=None, command=None):
        self.args, self.env = [*(command or COMMAND), *args], env
        self.sent, self.closed, self.again = [], False, False
        self.output = False  # the program has written to standard output
        self.kept = {}  # what the session has read of an ended run's streams
        self.lock = threading.Lock()  # for sending, against a new run
        self.feeder = None  # the thread of a feed()
        self.start()

    def start(self):
        self.proc = subprocess.Popen(self.args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=self.env)
        self.input = PipeInput(self.proc.stdin)

    def send(self, data):
        """Send data; to a program that has ended, in vain, as what the test
        expects next then tells."""
        with self.lock:
            if WINE and not self.output:  # to send again, to a new run
                self.sent.append(data)
            try:
                self.proc.stdin.write(data)
                self.proc.stdin.flush()
            except BrokenPipeError:
                pass

    def close_input(self):
        with self.lock:
            self.closed = True
            try:
                self.proc.stdin.close()
            except BrokenPipeError:  # what it was sent and did not read
                pass

    def feed(self, *pieces, pause=0.0):
        """Send each piece, then close the input, from a thread of its own,
        as another process would: pause seconds before each piece but the
        first, and before the close. All that while the program may wait
        for input, and is not taken as stuck."""

        def feed():
            try:
                for number, piece in enumerate(pieces):
                    if number:
                        time.sleep(pause)
                    self.send(piece)
                time.sleep(pause)
                self.close_input()
            except ValueError:  # it was ended, and its input closed
                pass

        self.feeder = threading.Thread(target=feed)
        self.feeder.start()

    def input_left(self):
        """Whether a feed() is still to send input, or to close it: its
        thread runs until it has closed the input."""
        return self.feeder is not None and self.feeder.is_alive()

    def watch(self):
        return Watch(self.proc.pid, self.input, self.input_left)

    def ran_again(self):
        """Once the program has ended: if Wine did not start it, start it
        again, and True."""
        if self.again or self.output:
            return False
        status = self.proc.wait()
        self.kept = {name: self.left(getattr(self.proc, name)) for name in ("stdout", "stderr")}
        reason = unstarted(status, self.kept["stdout"], self.kept["stderr"])
        if not reason:
            return False
        run_again(reason)
        with self.lock:
            self.again, self.kept = True, {}
            old = self.proc
            self.start()
            for stream in (old.stdin, old.stdout, old.stderr):
                try:
                    stream.close()
                except BrokenPipeError:
                    pass
            try:
                for data in self.sent:
                    self.proc.stdin.write(data)
                self.proc.stdin.flush()
                if self.closed:
                    self.proc.stdin.close()
            except BrokenPipeError:  # this one ended too; the test says how
                pass
        return True

    def expect(self, expected, budget=BUSY):
        """Read until the output is expected, and fail as soon as it can't
        become so: it differs, the program ends, or it waits for input or
        is stuck before that. budget: the processor seconds it may take."""
        fd = self.proc.stdout.fileno()
        data = b""
        watch = self.watch()
        why = None
        while data != expected and expected.startswith(data):
            if select.select([fd], [], [], POLL)[0]:
                chunk = os.read(fd, len(expected) - len(data))
                if chunk:
                    data += chunk
                    self.output = True
                    watch.waits_for_input(wrote=True)
                    continue
                # Its end of the pipe closed: it ends, or has.
                why = self.wait_for_end() or "it ended"
            elif self.proc.poll() is None:
                why = watch.stuck(budget=budget)
                # All that it wrote before it came to wait is in the pipe.
                if not why or (why == Watch.WAITS and select.select([fd], [], [], 0)[0]):
                    continue
            elif select.select([fd], [], [], 0)[0]:  # it ended, and left output
                continue
            else:  # it ended, and something of Wine's holds its output open
                why = "it ended"
            if why == "it ended" and self.ran_again():
                fd, watch, why = self.proc.stdout.fileno(), self.watch(), None
                continue
            break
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

    def wait_for_end(self):
        """Wait until the program ends (None), or why it will not by itself:
        it waits for input (Watch.WAITS), or is stuck."""
        watch = self.watch()
        while self.proc.poll() is None:
            why = watch.stuck()
            if why:
                return why
            time.sleep(POLL)
        return None

    def wait(self):
        """wait_for_end(), for a run that Wine started."""
        while True:
            why = self.wait_for_end()
            if why or not self.ran_again():
                return why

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

    def left(self, stream):
        """What an ended program left unread in stream: all that is there,
        without waiting for the stream's end, which a process it started may
        keep open (a wineserver that a Windows program started holds on to
        the program's standard streams)."""
        name = "stdout" if stream is self.proc.stdout else "stderr"
        data = self.kept.pop(name, b"")
        if stream.closed:
            return data
        os.set_blocking(stream.fileno(), False)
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
            with self.lock:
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


def run_on_file(file, command=COMMAND):
    """Runs the program to its end with an open file as its standard
    input, and returns its exit status, standard output and standard
    error; fails if it is stuck. A run that Wine did not start is made
    once more: having written nothing, it read nothing of the file."""
    for again in (False, True):
        proc = subprocess.Popen(command, stdin=file, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        with proc:
            watch = Watch(proc.pid, None)
            why = None
            while True:
                try:
                    output, errors = proc.communicate(timeout=POLL)
                    break
                except subprocess.TimeoutExpired:
                    why = watch.stuck()
                if why:
                    proc.kill()
                    raise AssertionError(f"still running: {why}")
        reason = not again and unstarted(proc.returncode, output, errors)
        if not reason:
            return proc.returncode, output, errors
        run_again(reason)


def run_a_whole_dialogue(command):
    """Answers 2 and 3 to the program that command starts, over pipes; it
    shows the volume, waits for Enter and ends."""
    with PipeSession(command=command) as run:
        run.send(b"2\n3\n")
        run.expect(dialogue("37.6991"))
        run.expect_pause()
        run.expect_end()
