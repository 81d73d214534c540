"""The web page in a real browser, as a session with a screen like a
terminal's: the screen is what the page's console shows, the line being
typed included, and the program's end is what the page records of it.

One browser serves a whole test run, driven by web/test/bridge.mjs:
TYNNYRI_BROWSER says which, chromium, firefox or webkit, and
TYNNYRI_BROWSER_COMMAND names its executable (for webkit, MiniBrowser)."""

import atexit
import functools
import http.server
import json
import os
import pathlib
import re
import select
import subprocess
import threading
import time

from harness import HANG, PROMPT, SLOW, ScreenSession, Watch, shown

__unittest = True

BROWSER = os.environ.get("TYNNYRI_BROWSER")
BROWSER_COMMAND = os.environ.get("TYNNYRI_BROWSER_COMMAND")
PAGE = pathlib.Path(os.environ.get("TYNNYRI_PAGE", "tynnyri.html"))
# Where the page is opened from: the file itself, or a static web server on
# this machine's loopback.
ORIGIN = os.environ.get("TYNNYRI_ORIGIN", "file")
WEB = pathlib.Path(__file__).parent.parent / "web"
BRIDGE = WEB / "test" / "bridge.mjs"
# node, with the npm packages found where the build installed them.
NODE = ["node", "--import", str(WEB / "packages.mjs")]


class Bridge:
    """Commands to the browser, and their answers."""

    def __init__(self):
        # The bridge's waits for the page scale as the tests' own.
        self.proc = subprocess.Popen([*NODE, str(BRIDGE), BROWSER, BROWSER_COMMAND], text=True,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env={**os.environ, "TYNNYRI_SLOW": str(SLOW)})
        atexit.register(self.close)

    # The longest a command may take, on the busiest machine: each of the
    # bridge's own waits (for the browser to start, a page to load, or the
    # page to show what is awaited) gives up after half of HANG, and a
    # command waits three times at the most: the first starts the browser,
    # then opens a page.
    DEADLINE = 2 * HANG

    def __call__(self, command, **args):
        self.proc.stdin.write(json.dumps({"command": command, **args}) + "\n")
        self.proc.stdin.flush()
        if not select.select([self.proc.stdout], [], [], self.DEADLINE)[0]:
            self.discard()
            raise AssertionError(f"the browser gave no answer to {command!r} "
                                 f"within {self.DEADLINE:g} s")
        line = self.proc.stdout.readline()
        if not line:
            self.discard()
            raise AssertionError(f"the browser bridge ended at {command!r}")
        answer = json.loads(line)
        if not answer.pop("ok"):
            raise AssertionError(f"{command}: {answer['error']}")
        return answer

    def discard(self):
        """Ends this browser, whose answers can no longer be told apart from
        those to later commands, so that the next test starts another."""
        bridge.cache_clear()
        self.close()

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()


@functools.cache
def bridge():
    return Bridge()


def fresh_browser():
    """Ends the browser that runs, if any, so that the next command starts
    another, with a profile of its own: nothing that the pages before kept
    (service workers, caches, storage) nor any of the browser's own plans
    for them is left to it."""
    if bridge.cache_info().currsize:
        bridge().discard()


class Server(http.server.ThreadingHTTPServer):
    """A web server on this machine's loopback, serving in a thread of its
    own from its start, at url."""

    def __init__(self, handler):
        super().__init__(("127.0.0.1", 0), handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server_port}"


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Sink(Server):
    """A server that answers every request with nothing, and keeps each
    one's method and path."""

    def __init__(self):
        requests = self.requests = []

        class Handler(QuietHandler):
            def answer(self):
                requests.append(f"{self.command} {self.path}")
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            do_GET = do_POST = do_OPTIONS = answer

        super().__init__(Handler)


WORKER = "service-worker.js"


def worker_app(folder):
    """What the page's service worker in folder keeps: its version, and the
    app's files."""
    first = (folder / WORKER).read_text(encoding="utf-8").splitlines()[0]
    return json.loads(re.fullmatch(r"const APP = (.*);", first)[1])


def app_files(folder):
    """The files beside the page that make it an app on a web host, as its
    service worker lists them, and the worker."""
    return [*worker_app(folder)["files"], WORKER]


@functools.cache
def url(page):
    """The page's address, from the origin the tests run with."""
    if ORIGIN == "file":
        return page.as_uri()
    server = Server(functools.partial(QuietHandler, directory=page.parent))
    return f"{server.url}/{page.name}"


class PageWatch:
    """The program in the page, watched by what the page tells of it, as a
    Watch watches a program's processes: it waits for input while the
    console says so (data-reading), which the page's own reads set, with
    no line typed ahead; a page that neither comes to that nor ends within
    PROMPT is hung. The browser's processes, which run every page it has,
    tell nothing of it."""

    WAITS = Watch.WAITS

    def __init__(self, session):
        self.session = session
        self.start = time.monotonic()

    def stuck(self, wrote=False):
        if self.session.state["reading"]:
            return self.WAITS
        if time.monotonic() - self.start > PROMPT:
            return f"it neither waited for input nor ended within {PROMPT:g} s"
        return None


class BrowserSession(ScreenSession):
    """The page, opened anew, running the program. A phone is a narrow
    window with touch, as the browser emulates it where it can."""

    POLL = 0.02

    def __init__(self, width=1024, height=768, page=PAGE, phone=False, languages=None, address=None,
                 beside=False):
        """beside: in a new tab, the one before kept open behind it."""
        self.url = address or url(page)
        bridge()("open", url=self.url, width=width, height=height, phone=phone,
                 languages=languages, beside=beside)
        self.state = bridge()("screen")

    def refresh(self, seconds):
        deadline = time.monotonic() + seconds
        while True:
            before = self.state
            self.state = bridge()("screen")
            if self.state != before:
                return True
            if time.monotonic() >= deadline:
                return False
            time.sleep(min(self.POLL, max(deadline - time.monotonic(), 0)))

    def shown(self):
        return shown(self.state["rows"], self.state["x"], self.state["y"])

    def watch(self):
        return PageWatch(self)

    @property
    def ended(self):
        return self.state["exitStatus"] is not None

    def exit_status(self):
        """The exit status; None if the program was stopped, "error" if it
        failed."""
        status = self.state["exitStatus"]
        if status in ("stopped", "error"):
            return None if status == "stopped" else status
        return int(status)

    def keys(self, text):
        """Type text on the keyboard."""
        bridge()("type", text=text)

    def type(self, line):
        """Type a line on the keyboard and press Enter."""
        self.keys(line)
        self.press("Enter")

    def press(self, key):
        """Press a key, such as "Backspace" or "Control+d"."""
        bridge()("press", key=key)

    def end_input(self):
        """Press Ctrl-D, which ends the input on an empty line."""
        self.press("Control+d")

    def paste(self, text):
        bridge()("paste", text=text)

    def commit(self, text):
        """Text committed as a phone's keyboard or dictation does, with no
        key event: it replaces the selection, if any."""
        bridge()("commit", text=text)

    def select(self, start, end):
        """Select part of the line being typed, as a keyboard does to replace
        a word."""
        bridge()("select", start=start, end=end)

    def select_console(self):
        """Select the console's text, as the mouse does, the field losing the
        focus."""
        bridge()("selectConsole")

    def compose(self, steps, commit):
        """A word composed as a phone's keyboard composes it: the text shown
        underlined at each step, then the word committed."""
        bridge()("compose", steps=steps, commit=commit)

    def tap(self, selector):
        """A tap on a touch screen, or a click where there is none."""
        bridge()("tap", selector=selector)

    def click(self, selector):
        bridge()("click", selector=selector)

    def layout(self):
        return bridge()("layout")

    def words(self):
        """The page's own words as shown, by their names."""
        return bridge()("words")

    def forget(self):
        """Forget the language chosen with the switch."""
        bridge()("forget")

    def reach_out(self, url):
        """A script in the page tries a fetch, an image and a form posted to
        url; what each came to, as the page can tell."""
        return bridge()("reachOut", url=url)["outcome"]

    def requests(self):
        return bridge()("requests")["requests"]

    def copies(self):
        """What each copy the browser has made in the page took, in order."""
        return bridge()("copies")["copies"]

    def app(self):
        """The page as an app: the manifest it links, the state of its
        service worker, what serves its requests (the active worker, or
        another in its state, or None), the caches it has, and the build's
        mark, if any."""
        return bridge()("app")

    # The page's service workers, followed by their own events since the
    # page opened: the page numbers each worker it meets, in order.

    def workers(self):
        """How many workers the page has met, and how often the one that
        serves it changed."""
        return bridge()("workers")

    def update(self, after):
        """Has the page check for a new worker, as registration.update()
        does; the new worker's number, which must be after, a number of
        workers met before."""
        return bridge()("update", after=after)["worker"]

    def await_worker(self, number, state):
        """Waits for the worker of that number to come to state, or past it,
        by its statechange events; one turned redundant on the way fails.
        The state it came to."""
        return bridge()("awaitWorker", worker=number, state=state)["state"]

    def await_changes(self, times):
        """Waits for the worker that serves the page to have changed times
        in all (controllerchange)."""
        bridge()("awaitChanges", times=times)

    def logged(self):
        """What the page wrote to the browser's console."""
        return bridge()("logged")["messages"]

    def installability(self):
        """Chromium's errors that keep the page from being installed, and
        the manifest that the page links, as Chromium read it, with its
        address."""
        return bridge()("installability")

    def screenshot(self, path):
        bridge()("screenshot", path=str(path))

    def close(self):
        pass  # the next session opens the page anew
