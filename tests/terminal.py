"""The program on a pseudo-terminal, and the screen a person sees there, as
the terminal emulator pyte draws it from the program's output."""

import fcntl
import os
import shlex
import stat
import struct
import termios

import pexpect
import pyte

from harness import (COMMAND, POLL, WINDOWS, ScreenSession, Watch, observe, reads_done,
                     run_again, shown, unreadable, unstarted)

__unittest = True


class TerminalInput:
    """The terminal's own end, which the program reads, as the test sees it.

    What the terminal holds for a reader, its line discipline tells
    (TIOCINQ), whole lines only while it takes input line by line. Keys
    typed reach the line discipline a moment later, in the kernel's own
    time, and until then the kernel shows them nowhere. So they count as
    unread until the line discipline holds some, or the thread that waits
    to read the terminal has made a read to its end since they were typed:
    a read that returned what was typed, as the tests type only once what
    was typed before has been read."""

    def __init__(self, device):
        self.device = device
        self.rdev = os.stat(device).st_rdev
        self.typed = None  # each thread's reads made when keys were typed

    def reads(self, process, fd):
        path = f"/proc/{process}/fd/{fd}"
        try:
            info = os.stat(path)
        except (FileNotFoundError, ProcessLookupError):
            return False
        except OSError as error:
            raise unreadable(path, error) from None
        return stat.S_ISCHR(info.st_mode) and info.st_rdev == self.rdev

    def keys_typed(self, threads):
        self.typed = {thread: reads_done(*thread) for thread in threads}

    def unread(self, process, task, fd):
        try:
            terminal = os.open(self.device, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY)
        except OSError as error:
            raise unreadable(self.device, error) from None
        try:
            count = struct.unpack("i", fcntl.ioctl(terminal, termios.TIOCINQ, bytes(4)))[0]
        finally:
            os.close(terminal)
        if count or self.typed is None:
            self.typed = None
            return count > 0
        if reads_done(process, task) > self.typed.get((process, task), 0):
            self.typed = None
            return False
        return True


class TerminalSession(ScreenSession):
    """The program on a terminal of its own. A run that Wine did not start
    (harness.unstarted), ended before anything was typed, is made once
    more."""

    ROWS, COLUMNS = 24, 80

    def __init__(self, command=None):
        self.command = command or COMMAND
        self.runs = 0
        self.start()

    TIOCGPTN = 0x80045430  # the number of a pseudo-terminal, asked of its other end

    def start(self):
        # pexpect splits a command line given alone, as a shell would: it
        # gets one, quoted, so that a path with a space stays whole.
        self.child = pexpect.spawn(shlex.join(self.command), dimensions=(self.ROWS, self.COLUMNS))
        self.runs += 1
        self.screen = pyte.Screen(self.COLUMNS, self.ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.ended = False
        self.output = b""  # all it wrote, until something is typed
        self.typing = False
        # The terminal's own end, which the program reads, by its number.
        number = fcntl.ioctl(self.child.child_fd, self.TIOCGPTN, bytes(4))
        self.input = TerminalInput(f"/dev/pts/{struct.unpack('I', number)[0]}")

    def watch(self):
        return Watch(self.child.pid, self.input, terminal=True)

    def keys_typed(self):
        """Note the reads that the session's processes have made just
        before keys are typed."""
        self.typing = True
        self.input.keys_typed(observe(self.child.pid, terminal=True)[1])

    def shown(self):
        return shown(self.screen.display, self.screen.cursor.x, self.screen.cursor.y)

    def refresh(self, seconds):
        """Draw what the program writes within seconds; False if it wrote
        nothing."""
        if self.ended:
            return False
        try:
            data = self.child.read_nonblocking(65536, timeout=max(seconds, 0))
        except pexpect.TIMEOUT:
            return False
        except pexpect.EOF:
            self.ended = True
            self.child.close()
            if self.runs == 1 and not self.typing:
                reason = unstarted(self.child.exitstatus, b"", self.output)
                if reason:
                    run_again(reason)
                    self.start()
            return False
        if not self.typing:
            self.output += data
        self.stream.feed(data)
        return True

    def exit_status(self):
        return self.child.exitstatus

    def type(self, line):
        """Type a line and press Enter."""
        # Wine's console takes the terminal over, turning its echo off, just
        # after it shows the first prompt; what is typed before that, the
        # terminal would take as its own.
        if WINDOWS:
            self.wait_for_console()
        self.keys_typed()
        self.child.send(line + "\r")

    def wait_for_console(self):
        """Wait until Wine's console has turned the terminal's echo off."""
        watch, runs = self.watch(), self.runs
        while self.child.getecho():
            wrote = self.refresh(POLL)
            if self.runs != runs:  # made again, as Wine did not start it
                watch, runs = self.watch(), self.runs
            why = watch.stuck(wrote)
            if self.ended:
                why = "it ended"
            elif why == Watch.WAITS:
                why = "it waits for input, the terminal's echo still on"
            if why:
                raise AssertionError(f"Wine's console never took the terminal over: {why}")

    def end_input(self):
        """Press Ctrl-D, which ends the input on a terminal."""
        self.keys_typed()
        self.child.sendeof()

    def close(self):
        self.child.close(force=True)
