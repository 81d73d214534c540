"""What the end-to-end tests share: the command that starts the program, the
program's fixed texts as they reach a pipe, how long to wait, a table of
cases run at once, and what every session with a screen does.

The sessions themselves are in a module each: pipes.py (standard streams on
pipes), terminal.py (a pseudo-terminal) and browser.py (the web page)."""

import os
import shlex
import time
from concurrent.futures import ThreadPoolExecutor, as_completed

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

# How a test tells a slow program from a stuck one. A busy machine delays a
# program, which stays ready to run; a stuck one either sleeps in a read
# with nothing left for it to read, or runs on without end. So each wait
# watches the program's processes (Watch) rather than the clock alone:
# SETTLE: how long a program must stand still, asleep with its processor
#   time unchanged and nothing left to read, to be taken as waiting for
#   input: it will write nothing more until it is given some.
# BUSY: the processor time that anything the program should do at once may
#   take (a machine as busy as can be does not add to it).
# HANG: how long a program that is ready to run all along may take, on
#   the busiest machine, before it is taken as hung all the same.
# Where a program's processes can't be seen (the page's, in a browser),
# the clock alone: PROMPT, how long anything it should do at once may take;
# WAITING, how long one that has gone quiet is given to go on, and how long
# one that should wait for Enter must stay alive; ENDING, how long one with
# nothing more to do may take to end.
# Under a wrapper or an emulator, or in a sanitizer build, everything is
# slower, and so are the waits: TYNNYRI_SLOW scales them.
SLOW = float(os.environ.get("TYNNYRI_SLOW") or (6 if WRAPPER or EMULATOR else 1))
WAITING = 0.5 * SLOW
SETTLE = 0.2 * SLOW
BUSY = 2.0 * SLOW
HANG = 60.0 * SLOW
PROMPT = 10.0 * SLOW
ENDING = 4 * WAITING
POLL = 0.02

TICKS = os.sysconf("SC_CLK_TCK")


def processes(pid, terminal=False):
    """pid and every process it has started that still runs: an emulator's
    or a wrapper's helpers. With terminal, pid leads the session of a
    terminal, and every process in that session counts, started by it or
    not: Wine starts its console apart from the program, as no child of it,
    and that console draws all that the program writes there."""
    found, left = [], [pid]
    if terminal:
        for process in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{process}/stat", encoding="ascii", errors="replace") as stat:
                    if int(stat.read().rpartition(")")[2].split()[3]) == pid and int(process) != pid:
                        found.append(int(process))
            except (OSError, IndexError, ValueError):  # it has just ended
                pass
    while left:
        found.append(left.pop())
        try:
            for task in os.listdir(f"/proc/{found[-1]}/task"):
                with open(f"/proc/{found[-1]}/task/{task}/children", encoding="ascii") as children:
                    left += map(int, children.read().split())
        except OSError:  # it has just ended
            pass
    return set(found)


def activity(pid, terminal=False):
    """The processor time, in seconds, that the program pid starts has used
    so far, and whether any of its threads is running or ready to run."""
    ticks, ready = 0, False
    for process in processes(pid, terminal):
        try:
            with open(f"/proc/{process}/stat", encoding="ascii", errors="replace") as stat:
                # utime, stime, cutime, cstime: its own and its ended children's.
                ticks += sum(map(int, stat.read().rpartition(")")[2].split()[11:15]))
            for task in os.listdir(f"/proc/{process}/task"):
                with open(f"/proc/{process}/task/{task}/stat", encoding="ascii",
                          errors="replace") as stat:
                    ready |= stat.read().rpartition(")")[2].split()[0] in "RDW"
        except (OSError, IndexError):  # it has just ended
            pass
    return ticks / TICKS, ready


class Watch:
    """A running program, watched through its processes for one wait.
    stuck() says why the program will not get on by itself, or None while it
    is busy, however slowly: WAITS once it waits for input. unread() counts
    what it has been given and not read yet; wrote tells that it has just
    written something; terminal, that pid leads a terminal's session."""

    WAITS = "it waits for input, with nothing left to read"

    def __init__(self, pid, unread=lambda: 0, terminal=False):
        self.pid, self.unread, self.terminal = pid, unread, terminal
        self.start = time.monotonic()
        self.used = self.last = activity(pid, terminal)[0]
        self.still_since = None

    def waits_for_input(self, wrote=False):
        """True once the program has stood still for SETTLE with nothing left
        to read."""
        now = time.monotonic()
        used, ready = activity(self.pid, self.terminal)
        if wrote or ready or used != self.last or self.unread():
            self.still_since = None
        elif self.still_since is None:
            self.still_since = now
        self.last = used
        return self.still_since is not None and now - self.still_since >= SETTLE

    def stuck(self, wrote=False, budget=BUSY):
        if self.waits_for_input(wrote):
            return self.WAITS
        if self.last - self.used > budget:
            return f"it used more than {budget:g} s of processor time"
        if time.monotonic() - self.start > HANG:
            return f"it was still busy after {HANG:g} s"
        return None


class Clock:
    """A program whose processes can't be seen, watched by the clock alone,
    as a Watch is: it is taken as waiting for input once it has written
    nothing for first seconds since the wait began, or for still seconds
    since it last wrote; its processor time is not known."""

    def __init__(self, still, first):
        self.still, self.first = still, first
        self.last = None
        self.start = time.monotonic()
        self.WAITS = f"it wrote nothing for {still:g} s"

    def waits_for_input(self, wrote=False):
        now = time.monotonic()
        if wrote:
            self.last = now
        if self.last is None:
            return now - self.start >= self.first
        return now - self.last >= self.still

    def stuck(self, wrote=False, budget=BUSY):
        return self.WAITS if self.waits_for_input(wrote) else None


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
    """Call check(case) for every case, several at once. A failure ends the
    test with how many cases failed and the first few in full; once that
    many have failed, the cases not yet begun are left out."""

    def outcome(case):
        try:
            check(case)
        except AssertionError as failure:
            return failure
        return None

    failures, done = [], 0
    with ThreadPoolExecutor(AT_ONCE) as pool:
        running = {pool.submit(outcome, case): case for case in cases}
        for future in as_completed(running):
            if future.cancelled():
                continue
            done += 1
            if future.result():
                failures.append((running[future], future.result()))
                if len(failures) == SHOWN:
                    for left in running:
                        left.cancel()
    if failures:
        failures.sort(key=lambda failure: cases.index(failure[0]))
        shown = "\n\n".join(f"{describe(case)}\n{failure}" for case, failure in failures[:SHOWN])
        test.fail(f"{len(failures)} of {done} cases run failed, of {len(cases)} in all; "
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
    shows, for the program to wait for input, and for its end. A kind of
    session gives only how to read its screen, how to type, and how to watch
    the program:

      refresh(seconds)  take in what changed within seconds at the most;
                        True if the screen changed
      shown()           the screen's text, up to the cursor
      ended             whether the program has ended
      exit_status()     its exit status once ended, None if it was stopped
      type(line), end_input()
      watch(still, first)  a Watch of the program's processes; by default,
                        as they can't be seen, a Clock(still, first)
    """

    def watch(self, still, first):
        return Clock(still, first)

    def wait(self, done=None, still=WAITING, first=None):
        """Refresh the screen until done() holds, or with no done until the
        program waits for input; then None. Otherwise why not: it ended, or
        it is stuck. A Clock's still and first times apply where the
        program's processes can't be seen."""
        watch = self.watch(still, first or still)
        while True:
            wrote = self.refresh(POLL)
            if done and done():
                return None
            if self.ended:
                return "it ended"
            why = watch.stuck(wrote)
            if why:
                return None if why == watch.WAITS and not done else why

    def expect(self, text):
        """Wait until text stands just before the cursor; fail once the
        program waits for input, has ended, or is stuck without it."""
        why = self.wait(lambda: self.shown().endswith(text), first=PROMPT)
        if why:
            raise differs(f"the screen to end with, when {why}", text, self.shown())

    def expect_waiting(self):
        """The program comes to wait for input with the screen as it is."""
        before = self.shown()
        why = self.wait()
        if self.ended:
            raise AssertionError("ended without waiting for Enter")
        if why:
            raise AssertionError(f"never came to wait for Enter: {why}")
        if self.shown() != before:
            raise differs("the screen to stay", before, self.shown())

    def expect_end(self, screen, status=0):
        """The program ends with that exit status (None: stopped), leaving
        screen shown."""
        why = self.wait(lambda: self.ended, still=ENDING)
        if why:
            raise AssertionError(f"still running: {why}")
        if self.shown() != screen:
            raise differs("the screen", screen, self.shown())
        if self.exit_status() != status:
            raise differs("exit status", status, self.exit_status())
