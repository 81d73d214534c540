"""What the end-to-end tests share: the command that starts the program, the
program's fixed texts as they reach a pipe, how long to wait, a table of
cases run at once, and what every session with a screen does.

The sessions themselves are in a module each: pipes.py (standard streams on
pipes), terminal.py (a pseudo-terminal) and browser.py (the web page)."""

import os
import shlex
import time
from concurrent.futures import ThreadPoolExecutor

# unittest leaves this module's frames out of a failure's traceback, which
# then points at the test's own line.
__unittest = True

# CTest passes the path of the built program; a cross build's program runs
# under an emulator (Wine, or qemu), and any program may be run under a
# wrapper such as valgrind.
BINARY = os.environ["TYNNYRI"]
EMULATOR = shlex.split(os.environ.get("TYNNYRI_EMULATOR", ""))
WRAPPER = shlex.split(os.environ.get("TYNNYRI_WRAPPER", ""))


def command(program):
    """The command that starts program, a build of this one's kind."""
    return [*WRAPPER, *EMULATOR, program]


COMMAND = command(BINARY)

# The Windows build writes each line break as CR LF (text mode), and reads a
# line typed with CR LF as one line break.
WINDOWS = os.environ.get("TYNNYRI_SYSTEM") == "Windows"
NEWLINE = "\r\n" if WINDOWS else "\n"

RADIUS_PROMPT = " Anna sade:  "
HEIGHT_PROMPT = " Anna korkeus:  "
LABEL = "\n Tynnyrin tilavuus = "

# WAITING: how long a program that should be waiting for Enter must stay
# alive, and how long a program that has gone quiet is given to go on.
# PROMPT: how long anything the program should do at once may take.
# ENDING: how long a program with nothing more to do may take to end.
# Under a wrapper or an emulator, or in a sanitizer build, everything is
# slower, and so are the waits: TYNNYRI_SLOW scales them.
SLOW = float(os.environ.get("TYNNYRI_SLOW") or (6 if WRAPPER or EMULATOR else 1))
WAITING = 0.5 * SLOW
PROMPT = 10.0 * SLOW
ENDING = 4 * WAITING

# Cases run at once: most of their time is spent waiting, but a slow run
# also costs a lot of processor time.
AT_ONCE = 4 if SLOW > 1 else 16
SHOWN = 3  # failing cases shown in full


def written(text):
    """The bytes that reach a pipe when the program writes text."""
    return text.replace("\n", NEWLINE).encode("ascii")


def dialogue(volume):
    """Everything the program writes in one run that shows this volume."""
    return written(RADIUS_PROMPT + HEIGHT_PROMPT + LABEL + volume)


def check_each(test, cases, check, describe=str):
    """Call check(case) for every case, several at once. One failure ends
    the test with how many cases failed and the first few in full."""

    def outcome(case):
        try:
            check(case)
        except AssertionError as failure:
            return failure
        return None

    with ThreadPoolExecutor(AT_ONCE) as pool:
        failures = [(case, failure)
                    for case, failure in zip(cases, pool.map(outcome, cases)) if failure]
    if failures:
        shown = "\n\n".join(f"{describe(case)}\n{failure}" for case, failure in failures[:SHOWN])
        test.fail(f"{len(failures)} of {len(cases)} cases failed; "
                  f"the first {min(len(failures), SHOWN)}:\n\n{shown}")


def differs(what, expected, actual):
    """A failure that shows both sides, each on a line of its own."""
    return AssertionError(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


def shown(rows, x, y):
    """A screen's rows as text, from the top to the cursor at column x of
    row y: blanks at the ends of lines are dropped, except those before the
    cursor."""
    text = [row.rstrip() for row in rows]
    text[y] = rows[y][:max(x, len(text[y]))]
    last = max([y] + [i for i, row in enumerate(text) if row])
    return "\n".join(text[:last + 1])


class ScreenSession:
    """A session whose screen a person reads: how a test waits for what it
    shows, for the program to go on waiting, and for its end. A kind of
    session gives only how to read its screen and how to type:

      refresh(seconds)  take in what changed within seconds at the most;
                        True if the screen changed
      shown()           the screen's text, up to the cursor
      ended             whether the program has ended
      exit_status()     its exit status once ended, None if it was stopped
      type(line), end_input()
    """

    def expect(self, text):
        """Wait until text stands just before the cursor; fail once the
        screen has changed and then stayed for a while, or the program has
        ended, without it."""
        deadline = time.monotonic() + PROMPT
        changed = False
        while not self.shown().endswith(text):
            left = deadline - time.monotonic()
            # Time to start up, then WAITING after each change.
            if left > 0 and self.refresh(min(WAITING, left) if changed else left):
                changed = True
            elif changed or self.ended or left <= 0:
                raise differs("the screen to end with", text, self.shown())

    def expect_waiting(self):
        """The screen stays as it is, and the program keeps running."""
        before = self.shown()
        deadline = time.monotonic() + WAITING
        while not self.ended and time.monotonic() < deadline:
            self.refresh(deadline - time.monotonic())
        if self.ended:
            raise AssertionError("ended without waiting for Enter")
        if self.shown() != before:
            raise differs("the screen to stay", before, self.shown())

    def expect_end(self, screen, status=0):
        """The program ends with that exit status (None: stopped), leaving
        screen shown."""
        deadline = time.monotonic() + ENDING
        while not self.ended and time.monotonic() < deadline:
            self.refresh(deadline - time.monotonic())
        if not self.ended:
            raise AssertionError(f"still running after {ENDING} s")
        if self.shown() != screen:
            raise differs("the screen", screen, self.shown())
        if self.exit_status() != status:
            raise differs("exit status", status, self.exit_status())
