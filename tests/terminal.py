"""The program on a pseudo-terminal, and the screen a person sees there, as
the terminal emulator pyte draws it from the program's output."""

import fcntl
import os
import shlex
import struct
import termios

import pexpect
import pyte

from harness import COMMAND, PROMPT, WINDOWS, ScreenSession, Watch, observe, shown, unreadable

__unittest = True


class TerminalSession(ScreenSession):
    ROWS, COLUMNS = 24, 80

    def __init__(self):
        # pexpect splits a command line given alone, as a shell would: it
        # gets one, quoted, so that a path with a space stays whole.
        self.child = pexpect.spawn(shlex.join(COMMAND), dimensions=(self.ROWS, self.COLUMNS))
        self.screen = pyte.Screen(self.COLUMNS, self.ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.ended = False
        # The terminal's own end, which the program reads, by its number.
        number = fcntl.ioctl(self.child.child_fd, self.TIOCGPTN, bytes(4))
        self.device = f"/dev/pts/{struct.unpack('I', number)[0]}"
        self.typed = None  # what the session's processes were doing when a key was typed

    TIOCGPTN = 0x80045430  # the number of a pseudo-terminal, asked of its other end

    def watch(self):
        return Watch(self.child.pid, self.input_left, terminal=True)

    def input_left(self):
        """Whether the terminal holds input that the program has not read:
        what it has taken in, or what was typed and not yet taken in. Keys
        typed reach the terminal's line discipline a moment later, in the
        kernel's own time; until then, it holds none, and so they are
        counted as left until a process of the session has run since they
        were typed, or the terminal holds some."""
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
        if observe(self.child.pid, terminal=True)[1] != self.typed:
            self.typed = None
            return False
        return True

    def keys_typed(self):
        """Note what the session's processes are doing just before keys
        are typed."""
        self.typed = observe(self.child.pid, terminal=True)[1]

    def shown(self):
        return shown(self.screen.display, self.screen.cursor.x, self.screen.cursor.y)

    def refresh(self, seconds):
        """Draw what the program writes within seconds; False if it wrote
        nothing."""
        if self.ended:
            return False
        try:
            self.stream.feed(self.child.read_nonblocking(65536, timeout=max(seconds, 0)))
            return True
        except pexpect.TIMEOUT:
            return False
        except pexpect.EOF:
            self.ended = True
            self.child.close()
            return False

    def exit_status(self):
        return self.child.exitstatus

    def type(self, line):
        """Type a line and press Enter."""
        # Wine's console takes the terminal over, turning its echo off, just
        # after it shows the first prompt; what is typed before that, the
        # terminal would take as its own.
        if WINDOWS and not self.child.waitnoecho(PROMPT):
            raise AssertionError("Wine's console never took the terminal over")
        self.keys_typed()
        self.child.send(line + "\r")

    def end_input(self):
        """Press Ctrl-D, which ends the input on a terminal."""
        self.keys_typed()
        self.child.sendeof()

    def close(self):
        self.child.close(force=True)
