"""What the end-to-end tests share: the command that starts the program, the
program's fixed texts (from texts.json) and how they reach a pipe, how long
to wait, a table of cases run at once, and what every session with a
screen does.

The sessions themselves are in a module each: pipes.py (standard streams on
pipes), terminal.py (a pseudo-terminal) and browser.py (the web page)."""

import errno
import functools
import glob
import json
import os
import pathlib
import re
import shlex
import struct
import sys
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
WINE = WINDOWS and bool(EMULATOR)
NEWLINE = "\r\n" if WINDOWS else "\n"

# The program's fixed texts, as src/main.cpp writes them. They are kept in
# a JSON file, which the benchmarks (in Python and in Node.js) read too, so
# that a text changed in the program is changed for every test in one place.
TEXTS = json.loads((pathlib.Path(__file__).parent / "texts.json").read_text(encoding="utf-8"))
RADIUS_PROMPT = TEXTS["radius_prompt"]
HEIGHT_PROMPT = TEXTS["height_prompt"]
LABEL = TEXTS["volume_label"]


def at_line_end(text):
    """text as a screen shows it at the end of a line: without the spaces it
    ends with, as a prompt that the answer did not follow on its line."""
    return text.rstrip(" ")

# How a test tells a slow program from a stuck one. A busy machine delays a
# program, which stays ready to run; a stuck one either sleeps waiting to
# read with nothing left for it to read, or runs on without end, or sleeps on
# something else. So each wait watches the program's processes (Watch), as
# the kernel shows them, rather than the clock:
# BUSY: the processor time that anything the program should do at once may
#   take (a machine as busy as can be does not add to it).
# HANG: how long a program may lie asleep, neither waiting to read its
#   input nor ready to run, with nothing it may wait on ready to run either,
#   before it is taken as hung. A busy machine keeps a working program
#   ready to run, which does not count; only time in which the watching
#   test ran on time counts (LATE).
# SETTLE: what the kernel can't show, taken from stillness instead (see
#   Watch): how long a program seen to wait must stay so, no thread of it
#   run since and nothing new on the screen, to count as waiting there.
# The page in a browser tells itself when the program waits for input
# (PageWatch in browser.py); PROMPT is how long it may take to come to that
# or to its end, a bound that only a hung page reaches. WAITING is how long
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
# A watcher looks at the program every POLL or so. What it sees across a
# longer gap between two looks, as when the machine kept the test itself
# from running, counts for neither SETTLE nor HANG: what the test, or the
# system for it, was to do in that gap (send input, pass typed keys or
# output on) had no chance to happen either.
LATE = 5 * POLL

TICKS = os.sysconf("SC_CLK_TCK")
# A thread in one of these states runs, or will once it gets a processor.
READY = "RDW"

# The calls in which a thread waits to read a file, by their numbers in
# /proc/PID/task/TID/syscall. The numbers are the host's: an emulator
# (qemu) or a wrapper (valgrind) makes the program's call as a call of its
# own, in the same process, and Wine's program reads its pipe itself. The
# tests run on x86-64 hosts, whose 64-bit calls these are; 64-bit ARM
# shares the kernel's generic table, which has no poll, select nor
# epoll_wait. Any other machine fails the test (check_proc). pread and
# preadv fail at once on a pipe or a terminal, but are counted alike.
WAIT_CALLS = {
    "x86_64": {0: "read", 17: "pread64", 19: "readv", 295: "preadv", 327: "preadv2", 7: "poll",
               271: "ppoll", 23: "select", 270: "pselect6", 232: "epoll_wait", 281: "epoll_pwait",
               441: "epoll_pwait2"},
    "aarch64": {63: "read", 65: "readv", 67: "pread64", 69: "preadv", 286: "preadv2", 73: "ppoll",
                72: "pselect6", 22: "epoll_pwait", 441: "epoll_pwait2"},
}.get(os.uname().machine)
# How each names the files it waits to read (read: the descriptor; poll:
# an array of pollfd, and their count; select: the count, and a set of
# descriptors to read; epoll: an epoll instance), and which argument holds
# its time limit (ms: in milliseconds, negative for none; at: a pointer to
# one, none if 0).
WAITS_BY = {
    "read": ("read", None), "pread64": ("read", None), "readv": ("read", None),
    "preadv": ("read", None), "preadv2": ("read", None), "poll": ("poll", (2, "ms")),
    "ppoll": ("poll", (2, "at")), "select": ("select", (4, "at")),
    "pselect6": ("select", (4, "at")), "epoll_wait": ("epoll", (3, "ms")),
    "epoll_pwait": ("epoll", (3, "ms")), "epoll_pwait2": ("epoll", (3, "at")),
}
# What a pollfd's or an epoll target's events ask for that is reading.
POLLIN, POLLRDNORM = 0x1, 0x40


def unreadable(path, error):
    return AssertionError(
        f"can't read {path} ({error.strerror}): a test tells a program that waits "
        "for input from a busy one by its processes, as /proc shows them")


def untraceable(path, error):
    """Which call a thread is in, and what it has read, the kernel shows only
    to a process that may trace it."""
    scope = "/proc/sys/kernel/yama/ptrace_scope"
    try:
        with open(scope, encoding="ascii") as file:
            said = f"{scope} is {file.read().strip()}"
    except FileNotFoundError:
        said = f"there is no {scope}"
    except OSError as scope_error:
        said = f"{scope} can't be read either ({scope_error.strerror})"
    return AssertionError(
        f"can't read {path} ({error.strerror}): a test sees that a program waits for input "
        "by the calls its threads are in and have made, which needs the right to trace "
        f"them, as ptrace would; {said} (0 or 1 lets a user trace the processes the test starts, "
        "but 1 not Wine's console, which it does not start)")


def read_proc(path, traced=False):
    """The text of a file of /proc, or None if its process has ended. Any
    other error fails the test: a program that can't be seen can't be told
    to wait for input. traced: a file that only a tracer may read."""
    try:
        with open(path, encoding="ascii", errors="replace") as file:
            return file.read()
    except (FileNotFoundError, ProcessLookupError):
        return None
    except OSError as error:
        raise (untraceable if traced else unreadable)(path, error) from None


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
    """/proc is there, shows this test's own processes, and the host's calls
    are known by number."""
    try:
        me = os.readlink("/proc/self")
    except OSError as error:
        raise unreadable("/proc/self", error) from None
    if me != str(os.getpid()):
        raise AssertionError(f"/proc shows another system's processes: /proc/self is {me}, "
                             f"not this test's {os.getpid()}")
    if WAIT_CALLS is None:
        raise AssertionError(f"the numbers of the calls that wait to read are known for x86_64 "
                             f"and aarch64, not for {os.uname().machine}: a test tells a program "
                             "that waits for input by them")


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


def thread_state(process, task):
    """A thread's state, and how many times it has been switched off a
    processor, by itself and not (which counts every time it ran since it
    began); None once it has ended."""
    status = read_proc(f"/proc/{process}/task/{task}/status")
    if status is None:
        return None
    fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
    return (fields["State"].split()[0], fields["voluntary_ctxt_switches"].strip(),
            fields["nonvoluntary_ctxt_switches"].strip())


def observe(pid, terminal=False):
    """What the processes of the program pid starts are doing: the processor
    time, in seconds, that they have used so far; each thread's state and
    switches (thread_state); and whether any of them is ready to run."""
    ticks, threads, ready = 0, {}, False
    for process in processes(pid, terminal):
        stat = read_proc(f"/proc/{process}/stat")
        if stat is None:  # it has just ended
            continue
        # utime, stime, cutime, cstime: its own and its ended children's.
        ticks += sum(map(int, stat.rpartition(")")[2].split()[11:15]))
        for task in list_proc(f"/proc/{process}/task"):
            state = thread_state(process, int(task))
            if state is not None:
                ready |= state[0] in READY
                threads[process, int(task)] = state
    return ticks / TICKS, threads, ready


def read_memory(process, address, size):
    """size bytes of a process's memory at address, or None where it has
    none there (any more), or has ended. Only a tracer may read it."""
    path = f"/proc/{process}/mem"
    if not address:
        return None
    try:
        with open(path, "rb", buffering=0) as file:
            return os.pread(file.fileno(), size, address)
    except (FileNotFoundError, ProcessLookupError):
        return None
    except OSError as error:
        if error.errno == errno.EIO:
            return None
        raise untraceable(path, error) from None


def epoll_targets(process, epoll):
    """The descriptors that an epoll instance of a process waits to read:
    each target it was given by a descriptor that is still that file (its
    inode, and its file system's device, as the kernel shows them). An
    epoll instance among them is not looked into."""
    info = read_proc(f"/proc/{process}/fdinfo/{epoll}", traced=True) or ""
    found = []
    for fd, events, inode, device in re.findall(
            r"^tfd:\s*(\d+) events:\s*([0-9a-f]+) .* ino:([0-9a-f]+) sdev:([0-9a-f]+)", info, re.M):
        if not int(events, 16) & (POLLIN | POLLRDNORM):
            continue
        try:
            target = os.stat(f"/proc/{process}/fd/{fd}")
        except (FileNotFoundError, ProcessLookupError):
            continue
        except OSError as error:
            raise unreadable(f"/proc/{process}/fd/{fd}", error) from None
        # The kernel's own device number: 12 bits of major, 20 of minor.
        device = int(device, 16)
        if (target.st_ino == int(inode, 16) and os.major(target.st_dev) == device >> 20
                and os.minor(target.st_dev) == device & 0xfffff):
            found.append(int(fd))
    return found


def call_of(process, task):
    """The call that a thread is in, if it is one that waits to read, and
    its arguments: (name, [arguments]), or None. The kernel shows them as
    numbers: the call's, then its arguments'."""
    call = (read_proc(f"/proc/{process}/task/{task}/syscall", traced=True) or "").split()
    if len(call) < 7 or not call[0].isdigit() or int(call[0]) not in WAIT_CALLS:
        return None
    return WAIT_CALLS[int(call[0])], [int(arg, 16) for arg in call[1:7]]


def blocked_read(process, task):
    """The file descriptors that a sleeping thread waits to read, with no
    time limit; none if it sleeps in another call (call_of). What its
    arguments point to is in the process's memory."""
    call = call_of(process, task)
    if call is None:
        return []
    kind, limit = WAITS_BY[call[0]]
    args = call[1]
    if limit:
        arg, unit = limit
        # A time in milliseconds is an int: negative once its sign bit is set.
        if args[arg] if unit == "at" else not args[arg] & 0x80000000:
            return []  # it wakes by itself, at its time
    if kind == "read":
        return [args[0]]
    if kind == "epoll":
        return epoll_targets(process, args[0])
    count = min(args[1] if kind == "poll" else args[0], 1 << 20)
    if kind == "poll":
        polled = read_memory(process, args[0], 8 * count) or b""
        return [fd for fd, events, _ in struct.iter_unpack("ihh", polled[:len(polled) // 8 * 8])
                if fd >= 0 and events & (POLLIN | POLLRDNORM)]
    # An fd_set: a bit for each descriptor below the count, in the order of
    # the host's bytes (x86-64's and ARM's: least significant first).
    readable = read_memory(process, args[1], (count + 7) // 8) or b""
    return [fd for fd in range(min(count, 8 * len(readable))) if readable[fd // 8] >> fd % 8 & 1]


def reads_done(process, task):
    """How many read calls a thread has made to their end."""
    io = read_proc(f"/proc/{process}/task/{task}/io", traced=True) or ""
    return int(re.search(r"^syscr: (\d+)", io, re.M)[1]) if io else 0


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
    is busy, however slowly: WAITS once it waits for input. input is what
    it reads, as the test gives it (PipeInput in pipes.py, TerminalInput in
    terminal.py), or None for input it never waits for: reads(process, fd)
    tells whether a file descriptor of a process is it, and unread(process,
    task, fd) whether it holds something that thread has not read.
    input_left() tells whether the test is still to send some, or to close
    it. wrote tells that the program has just written something; terminal,
    that pid leads a terminal's session.

    The program waits for input when its own process (pid, which a
    wrapper or an emulator becomes) has a thread asleep waiting to read
    its input (in a read, or in poll, select or epoll with no time limit,
    asked to tell when the input can be read: blocked_read), with nothing
    left in it nor to come: a fact of the kernel's, which no busy machine
    changes. The thread is seen in the same sleep, with the same
    switches, before and after the input is found empty, so that it did
    not read it in between.

    Where the kernel can't tell, stillness does, for SETTLE: on a
    terminal, output that the program wrote before its read may be still
    on its way to the test's end, which the kernel does not show; so the
    wait must hold with nothing new on the screen. And when another
    process of the session reads the terminal, as Wine's console does for
    the Windows program, that process holds what it read, and the program
    waits for that console's answer in Wine's server, which the kernel
    shows only as a read of a pipe of Wine's own. There, the program waits
    once the console waits to read the terminal, with nothing left in it,
    and no thread of the session, nor Wine's server, has run for SETTLE:
    the console has then passed on all that it read. (Wine's server
    serves every Wine program of its prefix, and wakes by itself, so its
    own work is not counted, only that it was asleep at both looks.) That
    is as far as the kernel goes: a Windows program that sleeps, or waits
    on anything else of Wine's, waits in the same read of Wine's pipe, and
    on a terminal is taken as waiting for input once still. Over pipes, a
    Windows program reads its input itself, and the rule is exact.

    A program asleep on anything else, with nothing of it, nor Wine's
    server, ready to run, is counted as asleep, on time; past HANG, it is
    stuck. A busy machine keeps a working program ready to run, or has it
    wait on something that is, and adds nothing to that."""

    WAITS = "it waits for input, with nothing left to read"

    def __init__(self, pid, input, input_left=lambda: False, terminal=False):
        check_proc()
        self.pid, self.input, self.input_left, self.terminal = pid, input, input_left, terminal
        self.seen = time.monotonic()
        self.used, self.threads, self.ready = observe(pid, terminal)
        self.last = self.used
        self.server = server_ready()
        self.reader = None  # the thread seen to wait for input at the last look
        self.held = 0.0  # seconds it has waited so, on time
        self.asleep = 0.0  # seconds seen asleep on anything else, on time

    def reading(self, threads):
        """The thread that sleeps waiting to read the input, (process,
        task, fd), the program's own first; None if there is none."""
        found = []
        for (process, task), (state, *_) in threads.items() if self.input else ():
            if state == "S":
                fd = next((fd for fd in blocked_read(process, task)
                           if self.input.reads(process, fd)), None)
                if fd is not None:
                    found.append((process != self.pid, process, task, fd))
        return min(found)[1:] if found else None

    def waits_for_input(self, wrote=False):
        """True once the program waits for input, as the kernel shows it, or,
        where it can't, as stillness does."""
        # What the test has left to send is asked first: once it has none,
        # all of it is in the input, and counted there until it is read.
        left = self.input_left()
        now = time.monotonic()
        self.last, threads, ready = observe(self.pid, self.terminal)
        server = server_ready()
        reader = self.reading(threads)
        waits = (reader is not None and not left and not self.input.unread(*reader)
                 and thread_state(*reader[:2]) == threads[reader[:2]])
        on_time = now - self.seen <= LATE
        quiet = not (ready or self.ready or server or self.server)
        if reader is None and on_time and quiet:
            self.asleep += now - self.seen
        own = waits and reader[0] == self.pid
        if not waits or wrote or reader != self.reader or (
                threads[reader[:2]] != self.threads.get(reader[:2])) or (
                not own and (threads != self.threads or not quiet)):
            self.held = 0.0
        elif on_time:
            self.held += now - self.seen
        self.seen, self.threads, self.ready, self.server = now, threads, ready, server
        self.reader = reader if waits else None
        if own and not self.terminal:
            return True
        return self.held >= SETTLE

    def stuck(self, wrote=False, budget=BUSY):
        if self.waits_for_input(wrote):
            return self.WAITS
        if self.last - self.used > budget:
            return f"it used more than {budget:g} s of processor time"
        if self.asleep > HANG:
            return f"it slept for {HANG:g} s, neither reading its input nor ready to run"
        return None


# Wine may fail to start a program, now and then, with nothing on the
# program's standard output and only Wine's own lines on its standard
# error: at least one that says Wine failed, such as "wine: could not load
# kernel32.dll", "wine client error:..." or an err: line of its debug
# output ("0024:err:module:..."), and perhaps its other debug lines
# (fixme:, warn:, trace:), which any run may have. Such a run is no run of
# the program, and is made once more. A run that fails with nothing said,
# or with anything else said, is the program's own failure; so is a crash
# of the program, which Wine reports as an unhandled exception.
# TYNNYRI_RETRIES_LOG names a file that gets a line for each run made
# again, for whoever runs the tests to count.
WINE_FAILED = re.compile(rb"wine(server)?( client error:[0-9a-f]+)?: |([0-9a-f]{4,}:)+err:")
WINE_DEBUG = re.compile(rb"([0-9a-f]{4,}:)+(fixme|warn|trace):")


def unstarted(status, output, errors):
    """Why an ended run was none of the program's: what Wine said, or None
    if the program ran."""
    if not WINE or not status or status < 0 or output.strip():
        return None
    lines = [line for line in errors.splitlines() if line.strip()]
    if any(b"Unhandled" in line or not (WINE_FAILED.match(line) or WINE_DEBUG.match(line))
           for line in lines) or not any(WINE_FAILED.match(line) for line in lines):
        return None
    said = " / ".join(errors.decode("utf-8", "replace").strip().splitlines())
    return f"wine did not start the program (status {status}, stderr: {said})"


def run_again(reason):
    """Note that a run is made again, and why."""
    print(f"{reason}; tried once more", file=sys.stderr, flush=True)
    log = os.environ.get("TYNNYRI_RETRIES_LOG")
    if log:
        with open(log, "a", encoding="utf-8") as file:
            file.write(f"{reason}\n")


# Cases run at once: most of their time is spent waiting, but a slow run
# also costs a lot of processor time.
AT_ONCE = 4 if SLOW > 1 else 16
SHOWN = 3  # failing cases shown in full


def written(text):
    """The bytes that reach a pipe when the program writes text: its source
    is UTF-8, and so are the bytes of its texts."""
    return text.replace("\n", NEWLINE).encode("utf-8")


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
      runs              how many times the program was started: a run
                        that Wine did not start is made once more
    """

    runs = 1

    def wait(self, done=None):
        """Refresh the screen until done() holds, or with no done until the
        program waits for input; then None. Otherwise why not: it ended, or
        it is stuck."""
        watch, runs = self.watch(), self.runs
        while True:
            wrote = self.refresh(POLL)
            if self.runs != runs:  # made again, as Wine did not start it
                watch, runs = self.watch(), self.runs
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
