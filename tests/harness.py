"""What the end-to-end tests share: the command that starts the program, the
program's fixed texts as they reach a pipe, how long to wait, sessions with
the program over pipes, on a terminal and in the web page, and a table of
cases run at once."""

import atexit
import functools
import http.server
import json
import os
import pathlib
import re
import select
import shlex
import subprocess
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pexpect
import pyte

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

    def expect(self, expected):
        """Read until the output is expected, and fail as soon as it can't
        become so: it differs, it ends, or the program goes quiet."""
        fd = self.proc.stdout.fileno()
        data = b""
        deadline = time.monotonic() + PROMPT
        while data != expected and expected.startswith(data):
            # Time to start up, then WAITING between one write and the next.
            left = deadline - time.monotonic() if not data else WAITING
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


def shown(rows, x, y):
    """A screen's rows as text, from the top to the cursor at column x of
    row y: blanks at the ends of lines are dropped, except those before the
    cursor."""
    text = [row.rstrip() for row in rows]
    text[y] = rows[y][:max(x, len(text[y]))]
    last = max([y] + [i for i, row in enumerate(text) if row])
    return "\n".join(text[:last + 1])


class TerminalSession:
    """The program on a pseudo-terminal, and the screen a person sees there,
    as a terminal emulator draws it from the program's output."""

    ROWS, COLUMNS = 24, 80

    def __init__(self):
        self.child = pexpect.spawn(COMMAND[0], COMMAND[1:],
                                   dimensions=(self.ROWS, self.COLUMNS))
        self.screen = pyte.Screen(self.COLUMNS, self.ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.ended = False

    def shown(self):
        return shown(self.screen.display, self.screen.cursor.x, self.screen.cursor.y)

    def pump(self, seconds):
        """Draw what the program writes within seconds; False if it wrote
        nothing."""
        try:
            self.stream.feed(self.child.read_nonblocking(65536, timeout=max(seconds, 0)))
            return True
        except pexpect.TIMEOUT:
            return False
        except pexpect.EOF:
            self.ended = True
            return False

    def expect(self, text):
        """Wait until text stands just before the cursor; fail once the
        program has written and then gone quiet, or has ended, without it."""
        deadline = time.monotonic() + PROMPT
        wrote = False
        while not self.shown().endswith(text):
            left = deadline - time.monotonic()
            if not self.ended and left > 0 and self.pump(min(WAITING, left) if wrote else left):
                wrote = True
            elif self.ended or left <= 0 or wrote:
                raise differs("the screen to end with", text, self.shown())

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

    def expect_waiting(self):
        """The screen stays as it is, and the program keeps running."""
        before = self.shown()
        deadline = time.monotonic() + WAITING
        while not self.ended and time.monotonic() < deadline:
            self.pump(deadline - time.monotonic())
        if self.ended:
            raise AssertionError("ended without waiting for Enter")
        if self.shown() != before:
            raise differs("the screen to stay", before, self.shown())

    def expect_end(self, screen):
        """The program ends with status 0, leaving screen shown."""
        deadline = time.monotonic() + ENDING
        while not self.ended and time.monotonic() < deadline:
            self.pump(deadline - time.monotonic())
        if not self.ended:
            raise AssertionError(f"still running after {ENDING} s")
        self.child.close()
        if self.shown() != screen:
            raise differs("the screen", screen, self.shown())
        if self.child.exitstatus != 0:
            raise differs("exit status", 0, self.child.exitstatus)

    def close(self):
        self.child.close(force=True)


# The web page in a real browser, as a session with the same methods as a
# terminal session: the screen is what the page's terminal shows, read from
# its buffer, and the program's end is what the page's status line says.
# One browser serves a whole test run, driven by web/test/bridge.mjs:
# TYNNYRI_BROWSER says which, chromium or firefox, and
# TYNNYRI_BROWSER_COMMAND names its executable.
BROWSER = os.environ.get("TYNNYRI_BROWSER")
BROWSER_COMMAND = os.environ.get("TYNNYRI_BROWSER_COMMAND")
PAGE = pathlib.Path(os.environ.get("TYNNYRI_PAGE", "tynnyri.html"))
# Where the page is opened from: the file itself, or a static web server on
# this machine's loopback.
ORIGIN = os.environ.get("TYNNYRI_ORIGIN", "file")
BRIDGE = pathlib.Path(__file__).parent.parent / "web" / "test" / "bridge.mjs"


class Bridge:
    """Commands to the browser, and their answers."""

    def __init__(self):
        self.proc = subprocess.Popen(["node", str(BRIDGE), BROWSER, BROWSER_COMMAND], text=True,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        atexit.register(self.close)

    def __call__(self, command, **args):
        self.proc.stdin.write(json.dumps({"command": command, **args}) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError(f"the browser bridge ended at {command!r}")
        answer = json.loads(line)
        if not answer.pop("ok"):
            raise AssertionError(f"{command}: {answer['error']}")
        return answer

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@functools.cache
def bridge():
    return Bridge()


@functools.cache
def url(page):
    """The page's address, from the origin the tests run with."""
    if ORIGIN == "file":
        return page.as_uri()
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(QuietHandler, directory=page.parent))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_port}/{page.name}"


class BrowserSession:
    """The page, opened anew, running the program."""

    POLL = 0.02

    def __init__(self, width=1024, height=768, page=PAGE):
        self.url = url(page)
        bridge()("open", url=self.url, width=width, height=height)
        self.state = bridge()("screen")

    def refresh(self):
        before = self.state
        self.state = bridge()("screen")
        return self.state != before

    def shown(self):
        return shown(self.state["rows"], self.state["x"], self.state["y"])

    @property
    def ended(self):
        return self.state["status"] not in ("", "Running.")

    def exit_status(self):
        found = re.search(r"exit status (\d+)", self.state["status"])
        return int(found[1]) if found else None

    def expect(self, text):
        """Wait until text stands just before the cursor; fail once the
        screen has changed and then stayed for a while, or the program has
        ended, without it."""
        deadline = time.monotonic() + PROMPT
        changed = None
        while True:
            if self.refresh():
                changed = time.monotonic()
            if self.shown().endswith(text):
                return
            now = time.monotonic()
            if self.ended or now > deadline or (changed and now - changed > WAITING):
                raise differs("the screen to end with", text, self.shown())
            time.sleep(self.POLL)

    def type(self, line):
        """Type a line and press Enter."""
        bridge()("type", text=line)
        self.press("Enter")

    def press(self, key):
        """Press a key, such as "Backspace" or "Control+d"."""
        bridge()("press", key=key)

    def paste(self, text):
        bridge()("paste", text=text)

    def end_input(self):
        """Press Ctrl-D, which ends the input on an empty line."""
        self.press("Control+d")

    def expect_waiting(self):
        """The screen stays as it is, and the program keeps running."""
        before = self.shown()
        deadline = time.monotonic() + WAITING
        while time.monotonic() < deadline and not self.ended:
            self.refresh()
            time.sleep(self.POLL)
        if self.ended:
            raise AssertionError(f"ended without waiting for Enter: {self.state['status']!r}")
        if self.shown() != before:
            raise differs("the screen to stay", before, self.shown())

    def expect_end(self, screen, status=0):
        """The program ends with that exit status (None: stopped), leaving
        screen shown."""
        deadline = time.monotonic() + ENDING
        while not self.ended and time.monotonic() < deadline:
            time.sleep(self.POLL)
            self.refresh()
        if not self.ended:
            raise AssertionError(f"still running after {ENDING} s")
        if self.shown() != screen:
            raise differs("the screen", screen, self.shown())
        if self.exit_status() != status:
            raise differs("exit status", status, self.exit_status())

    def layout(self):
        return bridge()("layout")

    def requests(self):
        return bridge()("requests")["requests"]

    def click(self, selector):
        bridge()("click", selector=selector)

    def screenshot(self, path):
        bridge()("screenshot", path=str(path))

    def close(self):
        pass  # the next session opens the page anew


# With TYNNYRI_BROWSER set, the terminal is the web page's, in that browser:
# the same sessions hold there.
if BROWSER:
    TerminalSession = BrowserSession
