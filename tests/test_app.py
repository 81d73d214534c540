"""The page as an app. On a web host, here a server on this machine's
loopback that each test starts itself, which may serve other apps and more
than one folder of tynnyri from its one origin: installable, with every
icon; after one visit, run whole with the network gone, every file of the
app answered by its service worker; a new build on the host taken at a
visit with the network up, to take over at the next load, never during a
run, while a tab of the build before runs on; a new build that the host
serves broken never taken; and the caches of other apps, and of tynnyri in
another folder, left whole. Opened from a file: the dialogue as ever, with
no manifest, no service worker, and nothing in the browser's console."""

import json
import pathlib
import shutil
import subprocess
import tempfile
import threading
import unittest

from browser import (BROWSER, NODE, PAGE, WEB, WORKER, BrowserSession, QuietHandler, Server,
                     app_files, bridge, fresh_browser, worker_app)
from harness import HANG, HEIGHT_PROMPT, LABEL, RADIUS_PROMPT

# A plain page of the host's, beside the app or elsewhere on its origin.
PLAIN = "plain.html"
PLAIN_PAGE = '<!doctype html><link rel="icon" href="data:,"><title>{}</title>\n'


def run_the_dialogue(page):
    page.expect(RADIUS_PROMPT)
    page.type("2")
    page.expect(HEIGHT_PROMPT)
    page.type("3")
    page.expect(f"{LABEL}37.6991")


class Host(Server):
    """A web host on loopback that serves root, and records the path of
    each request it is sent. It tells the browser to keep nothing in its
    own cache, so that what a page gets with the host gone can only have
    come from the page's service worker. Gone, it drops each request
    unanswered, as when the network is gone, but for plain pages, which
    are no app's: through them, a test sees what a page gets. A new build
    put on it, it goes on giving the worker of the build before until the
    test lets the new one go."""

    def __init__(self, root):
        host = self
        self.requests = []
        self.asked_for = threading.Condition()
        # How each request was made, by path: as a navigation, by a script,
        # and so on (the browser's Sec-Fetch-Mode).
        self.modes = {}
        self.gone = False
        # A path whose answer is kept back, as a slow host keeps it, until
        # the test lets it go.
        self.held = None
        self.let_go = threading.Event()
        # The worker that the host goes on giving at a path, by its text,
        # while a new one is on the host.
        self.workers = {}

        class Handler(QuietHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=root, **kwargs)

            def end_headers(self):
                self.send_header("Cache-Control", "no-store")
                super().end_headers()

            def do_GET(self):
                with host.asked_for:
                    host.requests.append(self.path)
                    host.modes.setdefault(self.path, []).append(self.headers.get("Sec-Fetch-Mode"))
                    host.asked_for.notify_all()
                if self.path == host.held:
                    host.let_go.wait(host.DEADLINE)
                if host.gone and not self.path.endswith(f"/{PLAIN}"):
                    self.close_connection = True
                elif self.path in host.workers:
                    worker = host.workers[self.path]
                    self.send_response(200)
                    self.send_header("Content-Type", "text/javascript")
                    self.send_header("Content-Length", str(len(worker)))
                    self.end_headers()
                    self.wfile.write(worker)
                else:
                    super().do_GET()

        super().__init__(Handler)

    def hold(self, path):
        """Keeps each answer to path back until let_go is set, as a slow
        host does."""
        self.let_go.clear()
        self.held = path

    def keep_worker(self, path, worker):
        """Goes on giving worker at path, whatever is put there, until the
        test lets the new one go: what a browser checks by itself finds
        nothing new, and a new build is taken only at a check the test has
        a page make."""
        self.workers.setdefault(path, worker)

    def release(self, path):
        """Gives what is at path from now on."""
        self.workers.pop(path, None)

    def asked(self):
        """What the host was asked for but a check for a new worker and
        plain pages."""
        return [path for path in self.requests if not path.endswith((f"/{WORKER}", f"/{PLAIN}"))]

    # The longest a browser may take to send a request that a test awaits.
    DEADLINE = HANG

    def await_request(self, path):
        with self.asked_for:
            if not self.asked_for.wait_for(lambda: path in self.requests, self.DEADLINE):
                raise AssertionError(f"the host was not asked for {path} in {self.DEADLINE:g} s")


class Hosted(unittest.TestCase):
    def setUp(self):
        fresh_browser()
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="tynnyri-host-"))
        self.addCleanup(shutil.rmtree, self.root)
        self.host = Host(self.root)
        self.addCleanup(self.host.server_close)
        self.addCleanup(self.host.shutdown)
        self.addCleanup(self.host.let_go.set)
        # In WebKit, a page of the host's stays open behind every tab of the
        # test: WebKitGTK, as its driver runs it, keeps what is put in an
        # origin's caches only while a page or worker of the origin runs,
        # which a browser that keeps its data does not.
        if BROWSER == "webkit":
            (self.root / PLAIN).write_text(PLAIN_PAGE.format("The host"), encoding="utf-8")
            bridge()("visit", url=f"{self.host.url}/{PLAIN}")

    def open(self, address, beside=False):
        """The page at address, in a new tab; beside the one before, or in
        WebKit beside the host's page."""
        return BrowserSession(address=address, beside=beside or BROWSER == "webkit")

    def place(self, folder="app"):
        """The app put on the host in a folder of its own, as the build made
        it, with a plain page beside it; its page's address."""
        (self.root / folder).mkdir()
        for name in app_files(PAGE.parent):
            shutil.copy(PAGE.parent / name, self.root / folder)
        (self.root / folder / PLAIN).write_text(PLAIN_PAGE.format("The host's page"),
                                                encoding="utf-8")
        return self.address(folder)

    def address(self, folder="app", name=PAGE.name):
        return f"{self.host.url}/{folder}/{name}"

    def build(self, number, folder="app"):
        """A new build put on the host: a page with a mark of its own, and
        the worker made for it, as the build makes it. The host goes on
        giving the worker before it until update() or release()."""
        worker = self.root / folder / WORKER
        self.host.keep_worker(f"/{folder}/{WORKER}", worker.read_bytes())
        page = self.root / folder / PAGE.name
        page.write_text(page.read_text(encoding="utf-8").replace(
            "<head>", f'<head>\n<meta name="tynnyri-build" content="{number}">', 1), encoding="utf-8")
        subprocess.run([*NODE, str(WEB / "app.mjs"), str(self.root / folder)], check=True)

    def release(self, folder="app"):
        """The new build's worker given by the host from now on."""
        self.host.release(f"/{folder}/{WORKER}")

    def update(self, page, folder="app"):
        """The new build's worker let go by the host, and the check for it
        that a visit with the network up makes, made by page; the new
        worker's number in page."""
        met = page.workers()["met"]
        self.release(folder)
        return page.update(after=met)

    def cache(self, folder="app"):
        """The cache that the worker on the host in folder keeps, named by
        its scope and its version."""
        return f"tynnyri {self.host.url}/{folder}/ {self.version(folder)}"

    def version(self, folder="app"):
        return worker_app(self.root / folder)["version"]

    def await_taken(self, page, worker, folder="app"):
        """Waits for the worker that page knows by that number to be
        activated, as its events tell; it is then the worker of the build on
        the host in folder, with its cache its scope's only one."""
        page.await_worker(worker, "activated")
        scope = f"tynnyri {self.host.url}/{folder}/ "
        self.assertEqual([name for name in page.app()["caches"] if name.startswith(scope)],
                         [self.cache(folder)])

    def first_visit(self, folder="app"):
        page = self.open(self.address(folder))
        self.await_taken(page, 0, folder)
        return page

    def network_gone(self):
        self.host.gone = True
        self.host.requests.clear()
        self.host.modes.clear()

    def fetched(self, folder, names):
        """What a plain page in folder gets for each file named, in a tab of
        its own; the tab it was opened beside is back on top after."""
        bridge()("visit", url=self.address(folder, PLAIN), beside=True)
        try:
            return bridge()("fetched", urls=names)
        finally:
            bridge()("back")

    def test_it_is_installable_with_every_icon_with_the_network_gone(self):
        if BROWSER != "chromium":
            self.skipTest("only Chromium tells whether a page can be installed")
        address = self.place()
        self.first_visit()
        self.network_gone()
        page = self.open(address)
        found = page.installability()
        self.assertEqual((found["errors"], found["address"], found["manifest"].get("name")),
                         ([], self.address("app", "tynnyri.en.webmanifest"), "tynnyri: a barrel's volume"))
        manifest = json.loads((self.root / "app" / page.app()["manifest"]).read_text(encoding="utf-8"))
        declared = {(icon["sizes"], icon.get("purpose", "any")) for icon in manifest["icons"]}
        self.assertLessEqual({("192x192", "any"), ("512x512", "any"), ("512x512", "maskable")}, declared)
        self.assertEqual([icon["url"] for icon in found["manifest"]["icons"]],
                         [self.address("app", icon["src"]) for icon in manifest["icons"]])
        self.assertEqual(found["manifest"]["display"], "kStandalone")
        # Switched to Finnish, it is an app by its Finnish name.
        page.click("#language")
        found = page.installability()
        self.assertEqual((found["errors"], found["address"], found["manifest"].get("name")),
                         ([], self.address("app", "tynnyri.fi.webmanifest"), "tynnyri: tynnyrin tilavuus"))
        self.assertEqual(self.host.asked(), [])

    def test_it_runs_with_the_network_gone_after_one_visit_its_worker_answering_every_file(self):
        address = self.place()
        page = self.first_visit()
        self.assertEqual(page.app()["manifest"], "tynnyri.en.webmanifest")
        self.network_gone()
        page = self.open(address)
        run_the_dialogue(page)
        page.type("")
        page.expect_end(f"{RADIUS_PROMPT}2\n{HEIGHT_PROMPT}3\n{LABEL}37.6991\n")
        # Every file of the app, the manifests and icons among them, is
        # answered whole by the worker: the host was asked for none.
        files = worker_app(self.root / "app")["files"]
        got = self.fetched("app", [*files, PLAIN])
        self.assertTrue(got["controlled"])
        self.assertEqual({name: got["files"][name] for name in files},
                         {name: {"status": 200, "sha256": integrity.removeprefix("sha256-")}
                          for name, integrity in files.items()})
        self.assertEqual(self.host.asked(), [])
        # A page of the host's that is no file of the app is left to the
        # browser, twice here: the tab's load, which reaches the host as a
        # navigation, and the script's fetch. A worker that fetched it
        # itself would, in Firefox, send the load as a request whose mode
        # is no longer "navigate"; Chromium, which keeps the mode, tells
        # which responses a worker gave.
        self.assertEqual(got["files"][PLAIN]["status"], 200)
        self.assertEqual(sorted(map(str, self.host.modes[f"/app/{PLAIN}"])), ["cors", "navigate"])
        if BROWSER == "chromium":
            self.assertEqual({(answer["url"].rsplit("/", 1)[1], answer["fromWorker"])
                              for answer in got["answers"]},
                             {(PLAIN, False), *((name, True) for name in files)})

    def test_a_new_build_is_taken_with_the_network_up_and_shown_at_the_next_load(self):
        address = self.place()
        self.first_visit()
        self.build(2)
        # The next visit runs the build it has, while the new one comes in
        # from a slow host; then the new worker takes the page over, and its
        # run goes on, as the page holds all it needs.
        visit = self.open(address)
        self.assertIsNone(visit.app()["build"])
        self.host.hold(f"/app/{PAGE.name}")
        new = self.update(visit)
        self.host.await_request(f"/app/{PAGE.name}")
        self.assertEqual(visit.await_worker(new, "installing"), "installing")
        self.assertEqual((visit.app()["build"], visit.app()["controller"]), (None, "active"))
        self.host.let_go.set()
        self.await_taken(visit, new)
        visit.await_changes(1)
        run_the_dialogue(visit)
        # The load after that is the new build's, network or none.
        self.network_gone()
        self.assertEqual(self.open(address).app()["build"], "2")

    def test_a_tab_of_the_build_before_runs_on_beside_one_of_the_new_build(self):
        address = self.place()
        self.first_visit()
        # A tab of the build on the host, as its worker keeps it.
        old = self.open(address)
        old.expect(RADIUS_PROMPT)
        old.type("2")
        old.expect(HEIGHT_PROMPT)
        self.build(2)
        # A tab beside it takes the new build in, and the next one shows it.
        taking = self.open(address, beside=True)
        self.await_taken(taking, self.update(taking))
        new = self.open(address, beside=True)
        self.assertEqual(new.app()["build"], "2")
        run_the_dialogue(new)
        bridge()("back")
        bridge()("back")
        # The old tab, on the build before, goes on with the network gone,
        # and links the manifest in the other language when switched. The
        # browser has made the new worker the tab's, so that what the tab
        # asks for goes to it; and that worker gives the manifest with the
        # network gone, as a page of the folder sees: the page's own policy
        # lets no script of it fetch anything.
        old.await_changes(1)
        self.network_gone()
        self.assertIsNone(old.app()["build"])
        old.type("3")
        old.expect(f"{LABEL}37.6991")
        old.click("#language")
        self.assertEqual((old.app()["manifest"], old.app()["controller"]), ("tynnyri.fi.webmanifest", "active"))
        got = self.fetched("app", ["tynnyri.fi.webmanifest"])
        integrity = worker_app(self.root / "app")["files"]["tynnyri.fi.webmanifest"]
        self.assertEqual((got["controlled"], got["files"]["tynnyri.fi.webmanifest"]),
                         (True, {"status": 200, "sha256": integrity.removeprefix("sha256-")}))
        self.assertEqual(self.host.asked(), [])

    def test_another_apps_cache_on_the_host_survives_an_install_and_an_update(self):
        address = self.place()
        (self.root / "other").mkdir()
        (self.root / "other" / PLAIN).write_text(PLAIN_PAGE.format("Another app"),
                                                 encoding="utf-8")
        other = self.address("other", "data")
        # The other app stays open in a tab behind tynnyri's: WebKitGTK, as
        # its driver runs it, keeps what a page put in a cache only while the
        # page is open.
        bridge()("visit", url=self.address("other", PLAIN), beside=True)
        bridge()("keepCache", cache="another app", url=other, text="kept")

        def kept():
            return (bridge()("cached", cache="another app", url=other)["text"],
                    sorted(bridge()("app")["caches"]))

        self.await_taken(self.open(address, beside=True), 0)
        self.assertEqual(kept(), ("kept", ["another app", self.cache()]))
        bridge()("back")
        self.build(2)
        visit = self.open(address, beside=True)
        self.await_taken(visit, self.update(visit))
        self.assertEqual(kept(), ("kept", ["another app", self.cache()]))

    def test_two_folders_of_it_on_one_host_both_run_offline(self):
        # Each folder a build of its own.
        builds = {"one": None, "two": "2"}
        for folder, build in builds.items():
            self.place(folder)
            if build:
                self.build(build, folder)
                self.release(folder)
            self.first_visit(folder)
        self.assertEqual(sorted(bridge()("app")["caches"]), [self.cache(folder) for folder in builds])
        self.network_gone()
        for folder, build in builds.items():
            with self.subTest(folder):
                page = self.open(self.address(folder))
                self.assertEqual(page.app()["build"], build)
                run_the_dialogue(page)
        self.assertEqual(self.host.asked(), [])

    def test_a_new_build_served_cut_short_is_not_taken_and_the_one_before_runs_on(self):
        address = self.place()
        self.first_visit()
        before = self.cache()
        worker = (self.root / "app" / WORKER).read_bytes()
        self.build(2)
        # A half-finished upload: the new worker, beside a page cut short.
        page = self.root / "app" / PAGE.name
        page.write_bytes(page.read_bytes()[:page.stat().st_size // 2])
        visit = self.open(address)
        self.assertIsNone(visit.app()["build"])
        # The new worker fetches the page, and gives up. Then the host gives
        # the worker before it again: a check of the browser's own would try
        # the new one afresh, with a cache of its own while it tried.
        self.host.requests.clear()
        self.assertEqual(visit.await_worker(self.update(visit), "redundant"), "redundant")
        self.host.keep_worker(f"/app/{WORKER}", worker)
        self.assertIn(f"/app/{PAGE.name}", self.host.requests)
        self.assertEqual(visit.app()["caches"], [before])
        self.network_gone()
        page = self.open(address)
        self.assertIsNone(page.app()["build"])
        run_the_dialogue(page)


class FromAFile(unittest.TestCase):
    def setUp(self):
        fresh_browser()

    def test_it_links_no_manifest_keeps_nothing_and_logs_nothing(self):
        page = BrowserSession(address=PAGE.resolve().as_uri())
        run_the_dialogue(page)
        self.assertEqual(page.app(), {"manifest": None, "worker": None, "controller": None, "caches": [],
                                      "build": None})
        if BROWSER == "webkit":
            self.skipTest("WebKit's driver can't read the browser's console")
        self.assertEqual(page.logged(), [])


if __name__ == "__main__":
    unittest.main()
