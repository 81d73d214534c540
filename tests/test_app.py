"""The page as an app. On a web host, here a server on this machine's
loopback that each test starts and stops itself: installable, with every
icon; after one visit, run whole with the network gone; and a new build on
the host taken at a visit with the network up, to take over at the next
load, never during a run. Opened from a file: the dialogue as ever, with no
manifest, no service worker, and nothing in the browser's console."""

import functools
import json
import pathlib
import shutil
import subprocess
import tempfile
import unittest

from browser import (BROWSER, NODE, PAGE, WEB, BrowserSession, QuietHandler, Server, app_files,
                     worker_app)


def run_the_dialogue(page):
    page.expect(" Anna sade:  ")
    page.type("2")
    page.expect(" Anna korkeus:  ")
    page.type("3")
    page.expect(" Tynnyrin tilavuus = 37.6991")


class Hosted(unittest.TestCase):
    def setUp(self):
        # The app as a host serves it: its files alone, in a folder.
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="tynnyri-host-"))
        self.addCleanup(shutil.rmtree, self.folder)
        for name in app_files(PAGE.parent):
            shutil.copy(PAGE.parent / name, self.folder)
        self.server = Server(functools.partial(QuietHandler, directory=self.folder))
        self.addCleanup(self.network_gone)
        self.address = f"{self.server.url}/{PAGE.name}"

    def network_gone(self):
        """The host can't be reached any more: its port is closed."""
        self.server.shutdown()
        self.server.server_close()

    def first_visit(self):
        page = BrowserSession(address=self.address)
        page.await_worker(worker_app(self.folder)["version"])
        return page

    def test_it_is_installable_with_every_icon(self):
        if BROWSER != "chromium":
            self.skipTest("only Chromium tells whether a page can be installed")
        page = self.first_visit()
        found = page.installability()
        self.assertEqual(found["errors"], [])
        manifest = json.loads((self.folder / page.app()["manifest"]).read_text(encoding="utf-8"))
        declared = {(icon["sizes"], icon.get("purpose", "any")) for icon in manifest["icons"]}
        self.assertLessEqual({("192x192", "any"), ("512x512", "any"), ("512x512", "maskable")}, declared)
        self.assertEqual([icon["url"] for icon in found["manifest"]["icons"]],
                         [f"{self.server.url}/{icon['src']}" for icon in manifest["icons"]])
        self.assertEqual(found["manifest"]["display"], "kStandalone")

    def test_it_runs_with_the_network_gone_after_one_visit(self):
        page = self.first_visit()
        self.assertEqual(page.app()["manifest"], "tynnyri.en.webmanifest")
        self.network_gone()
        page = BrowserSession(address=self.address)
        run_the_dialogue(page)
        page.type("")
        page.expect_end(" Anna sade:  2\n"
                        " Anna korkeus:  3\n"
                        "\n"
                        " Tynnyrin tilavuus = 37.6991\n")

    def test_a_new_build_is_taken_with_the_network_up_and_shown_at_the_next_load(self):
        self.first_visit()
        # A new build on the host: a page of its own mark, and the worker
        # made for it, as the build makes it.
        page = self.folder / PAGE.name
        page.write_text(page.read_text(encoding="utf-8").replace(
            "<head>", '<head>\n<meta name="tynnyri-build" content="2">', 1), encoding="utf-8")
        subprocess.run([*NODE, str(WEB / "app.mjs"), str(self.folder)], check=True)
        new = worker_app(self.folder)["version"]
        # The next visit runs the build it has, while the new one comes in;
        # then its run goes on, as the page holds all it needs.
        visit = BrowserSession(address=self.address)
        self.assertIsNone(visit.app()["build"])
        visit.await_worker(new)
        run_the_dialogue(visit)
        # The load after that is the new build's, network or none.
        self.network_gone()
        self.assertEqual(BrowserSession(address=self.address).app()["build"], "2")


class FromAFile(unittest.TestCase):
    def test_it_links_no_manifest_keeps_nothing_and_logs_nothing(self):
        page = BrowserSession(address=PAGE.resolve().as_uri())
        run_the_dialogue(page)
        self.assertEqual(page.app(), {"manifest": None, "worker": None, "caches": [], "build": None})
        if BROWSER == "webkit":
            self.skipTest("WebKit's driver can't read the browser's console")
        self.assertEqual(page.logged(), [])


if __name__ == "__main__":
    unittest.main()
