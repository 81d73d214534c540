"""What the end-to-end tests share: the command that starts the program, the
program's fixed texts as they reach a pipe, how long to wait, a table of
cases run at once, and what every session with a screen does.

The sessions themselves are in a module each: pipes.py (standard streams on
pipes), terminal.py (a pseudo-terminal) and browser.py (the web page)."""

import functools
import glob
import os
import re
import shlex
import threading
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
# SETTLE: how long a program must stand still, asleep with no thread of it
#   run since, and nothing left to read, to be taken as waiting for input:
#   it will write nothing more until it is given some. Only time in which
#   the watching test ran counts (LATE).
# BUSY: the processor time that anything the program should do at once may
#   take (a machine as busy as can be does not add to it).
# HANG: how long a program that is ready to run all along may take, on
#   the busiest machine, before it is taken as hung all the same.
# The page in a browser tells itself when the program waits for input
# (PageWatch in browser.py); PROMPT is how long it may take to come to that
# or to its end, a bound that only a hung page reaches, and how long Wine's
# console may take to take a terminal over. WAITING is how long
# a test gives what has no sign of its own, such as a request from the page
# to arrive.
# Under a wrapper or an emulator, or in a sanitizer build, everything is
# slower, and so are the waits: TYNNYRI_SLOW scales them.
SLOW = float(os.environ.get("TYNNYRI_SLOW") or (6 if WRAPPER or EMULATOR else 1))
WAITING = 0.5 * SLOW
SETTLE = 0.2 * SLOW
BUSY = 2.0 * SLOW
HANG = 60.0 * SLOW
PROMPT = 10.0 * SLOW
POLL = 0.02
# A watcher looks at the program every POLL or so. Stillness seen across a
# longer gap between two looks, as when the machine kept the test itself
# from running, is no sign of waiting: what the test, or the system for it,
# was to do in that gap (send input, pass typed keys on to the program) had
# no chance to happen either. Such a gap is left out of SETTLE.
LATE = 5 * POLL

TICKS = os.sysconf("SC_CLK_TCK")
# A thread in one of these states runs, or will once it gets a processor.
READY = "RDW"


def unreadable(path, error):
    return AssertionError(
        f"can't read {path} ({error.strerror}): a test tells a program that waits "
        "for input from a busy one by its processes, as /proc shows them")


def read_proc(path):
    """The text of a file of /proc, or None if its process has ended. Any
    other error fails the test: a program that can't be seen can't be told
    to wait for input."""
    try:
        with open(path, encoding="ascii", errors="replace") as file:
            return file.read()
    except (FileNotFoundError, ProcessLookupError):
        return None
    except OSError as error:
        raise unreadable(path, error) from None


def list_proc(path):
    """The names in a folder of /proc; none if its process has ended."""
    try:
        return os.listdir(path)
    except (FileNotFoundError, ProcessLookupError):
        return []
    except OSError as error:
        raise unreadable(path, error) from None


@functools.cache
def check_proc():
    """/proc is there, and shows this test's own processes."""
    try:
        me = os.readlink("/proc/self")
    except OSError as error:
        raise unreadable("/proc/self", error) from None
    if me != str(os.getpid()):
        raise AssertionError(f"/proc shows another system's processes: /proc/self is {me}, "
                             f"not this test's {os.getpid()}")


# Each process of this machine, by the session it was in when first seen
# (None: ended then). A process never joins a session it was not in, and
# leaves its own only to lead a new one; so only members are looked at
# again, and a busy machine's hundreds of processes are read once each.
_sessions = {}
_sessions_lock = threading.Lock()


def session(leader):
    """The processes of the session that leader leads."""
    with _sessions_lock:
        listed = set(filter(str.isdigit, list_proc("/proc")))
        for gone in _sessions.keys() - listed:
            del _sessions[gone]
        members = []
        for process in listed:
            if process not in _sessions or _sessions[process] == leader:
                stat = read_proc(f"/proc/{process}/stat")
                _sessions[process] = int(stat.rpartition(")")[2].split()[3]) if stat else None
            if _sessions[process] == leader:
                members.append(int(process))
        return members


def processes(pid, terminal=False):
    """pid and every process it has started that still runs: an emulator's
    or a wrapper's helpers. With terminal, pid leads the session of a
    terminal, and every process in that session counts, started by it or
    not: Wine starts its console apart from the program, as no child of it,
    and that console draws all that the program writes there."""
    found, left = [], [pid]
    if terminal:
        found += [process for process in session(pid) if process != pid]
    while left:
        found.append(left.pop())
        for task in list_proc(f"/proc/{found[-1]}/task"):
            children = read_proc(f"/proc/{found[-1]}/task/{task}/children")
            left += map(int, (children or "").split())
    return set(found)


_server = None


def wine_server():
    """The Wine server of the prefix the program runs in: its process, or
    None while there is none. It works for every Wine program of the
    prefix, so a program of ours that waits for its answer sleeps while it
    runs. Its folder is named by the prefix's device and inode, and it
    keeps that folder as its working folder and holds a lock on a file in
    it, which /proc/locks shows."""
    global _server
    prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    try:
        info = os.stat(prefix)
    except FileNotFoundError:
        return None
    name = f"server-{info.st_dev:x}-{info.st_ino:x}"
    if _server is not None:
        try:
            if os.path.basename(os.readlink(f"/proc/{_server}/cwd")) == name:
                return _server
        except (FileNotFoundError, ProcessLookupError):
            pass
        except OSError as error:
            raise unreadable(f"/proc/{_server}/cwd", error) from None
    locks = set()
    # Under /tmp/.wine-UID as Wine makes it, or a folder a build of Wine
    # names otherwise, such as Debian's /tmp/wine-XXXXXX.
    for lock in glob.glob(f"/tmp/*wine-*/{name}/lock") + glob.glob(f"/tmp/.wine-*/{name}/lock"):
        try:
            locks.add(os.stat(lock).st_ino)
        except FileNotFoundError:
            pass
    held = re.findall(r"(\d+) [0-9a-f]+:[0-9a-f]+:(\d+) ", read_proc("/proc/locks") or "")
    _server = next((int(process) for process, inode in held if int(inode) in locks), None)
    return _server


def observe(pid, terminal=False):
    """What the processes of the program pid starts are doing: the processor
    time, in seconds, that they have used so far; each thread's state and
    how many times it has been switched off a processor (which counts every
    time it ran since it began); and whether any of them is ready to run."""
    ticks, threads, ready = 0, {}, False
    for process in processes(pid, terminal):
        stat = read_proc(f"/proc/{process}/stat")
        if stat is None:  # it has just ended
            continue
        # utime, stime, cutime, cstime: its own and its ended children's.
        ticks += sum(map(int, stat.rpartition(")")[2].split()[11:15]))
        for task in list_proc(f"/proc/{process}/task"):
            status = read_proc(f"/proc/{process}/task/{task}/status")
            if status is None:
                continue
            fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
            state = fields["State"].split()[0]
            ready |= state in READY
            threads[process, int(task)] = (state, fields["voluntary_ctxt_switches"].strip(),
                                           fields["nonvoluntary_ctxt_switches"].strip())
    return ticks / TICKS, threads, ready


def server_ready():
    """Whether the Wine server, for Windows programs, is running or ready
    to run."""
    server = WINDOWS and wine_server()
    if not server:
        return False
    stat = read_proc(f"/proc/{server}/stat")
    return bool(stat) and stat.rpartition(")")[2].split()[0] in READY


class Watch:
    """A running program, watched through its processes for one wait.
    stuck() says why the program will not get on by itself, or None while it
    is busy, however slowly: WAITS once it waits for input. input_left()
    tells whether it has input left: what it has been given and not read
    yet, or what the test is still to send it, or to close. wrote tells
    that it has just written something; terminal, that pid leads a
    terminal's session.

    A program is still between two looks at it when no thread of it has run
    in between: each thread's count of switches is the same and it sleeps.
    That is exact, however coarse the processor time and however the looks
    fall. Still for SETTLE, with no input left all the while, it waits for
    input; but only the looks that the test took on time count (LATE), and
    only those at both of which Wine's server, which a Windows program may
    be waiting on, was asleep. The server's own work is not counted: it
    serves every Wine program of its prefix, and wakes by itself."""

    WAITS = "it waits for input, with nothing left to read"

    def __init__(self, pid, input_left=lambda: 0, terminal=False):
        check_proc()
        self.pid, self.input_left, self.terminal = pid, input_left, terminal
        self.start = self.seen = time.monotonic()
        self.used, self.threads, _ = observe(pid, terminal)
        self.last = self.used
        self.server = server_ready()
        self.still = 0.0  # seconds seen still, on time

    def waits_for_input(self, wrote=False):
        """True once the program has stood still for SETTLE with nothing left
        to read."""
        # What the test has left to send is asked first: once it has none,
        # all of it is on its way, and counted as unread until it is read.
        left = self.input_left()
        now = time.monotonic()
        self.last, threads, ready = observe(self.pid, self.terminal)
        server = server_ready()
        if wrote or left or ready or threads != self.threads:
            self.still = 0.0
        elif now - self.seen <= LATE and not (server or self.server):
            self.still += now - self.seen
        self.seen, self.threads, self.server = now, threads, server
        return self.still >= SETTLE

    def stuck(self, wrote=False, budget=BUSY):
        if self.waits_for_input(wrote):
            return self.WAITS
        if self.last - self.used > budget:
            return f"it used more than {budget:g} s of processor time"
        if time.monotonic() - self.start > HANG:
            return f"it was still busy after {HANG:g} s"
        return None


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
      watch()           what tells when the program waits for input: a
                        Watch of its processes, or the page's own word
    """

    def wait(self, done=None):
        """Refresh the screen until done() holds, or with no done until the
        program waits for input; then None. Otherwise why not: it ended, or
        it is stuck."""
        watch = self.watch()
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
        why = self.wait(lambda: self.shown().endswith(text))
        if why:
            raise differs(f"the screen to end with, when {why}", text, self.shown())

    def expect_waiting(self):
        """The program comes to wait for input with the screen as it is."""
        before = self.shown()
        why = self.wait()
        if self.ended:
            raise AssertionError("ended without waiting for input")
        if why:
            raise AssertionError(f"never came to wait for input: {why}")
        if self.shown() != before:
            raise differs("the screen to stay", before, self.shown())

    def expect_end(self, screen, status=0):
        """The program ends with that exit status (None: stopped), leaving
        screen shown."""
        why = self.wait(lambda: self.ended)
        if why:
            raise AssertionError(f"still running: {why}")
        if self.shown() != screen:
            raise differs("the screen", screen, self.shown())
        if self.exit_status() != status:
            raise differs("exit status", status, self.exit_status())
