"""The program on a pseudo-terminal, and the screen a person sees there, as
the terminal emulator pyte draws it from the program's output."""

import shlex

import pexpect
import pyte

from harness import COMMAND, PROMPT, WINDOWS, ScreenSession, Watch, shown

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

    def watch(self, still, first):
        return Watch(self.child.pid, terminal=True)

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
        self.child.send(line + "\r")

    def end_input(self):
        """Press Ctrl-D, which ends the input on a terminal."""
        self.child.sendeof()

    def close(self):
        self.child.close(force=True)
