"""The package as cpack makes it: what it holds, and the program in it,
unpacked as a user would, running the whole dialogue."""

import glob
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

from harness import BrowserSession, command, run_a_whole_dialogue

FOLDER = os.environ["TYNNYRI_PACKAGE"]
KIND = os.environ["TYNNYRI_PACKAGE_KIND"]  # cpack's generator, or web

# For each kind of package: its file name, and what it holds, the program
# first, each relative to where the package puts its files.
KINDS = {
    "TGZ": ("tynnyri-*.tar.gz", [
        "bin/tynnyri",
        "share/man/man1/tynnyri.1.gz",
        "share/doc/tynnyri/README.md",
        "share/doc/tynnyri/LICENSE",
    ]),
    "DEB": ("tynnyri_*.deb", [
        "usr/bin/tynnyri",
        "usr/share/man/man1/tynnyri.1.gz",
        "usr/share/doc/tynnyri/copyright",
        "usr/share/doc/tynnyri/changelog.gz",
    ]),
    "ZIP": ("tynnyri-*-win64.zip", [
        "tynnyri.exe",
        "tynnyri.1",
        "README.md",
        "LICENSE",
    ]),
    "web": ("tynnyri-*-web.zip", [
        "tynnyri.html",
        "README.md",
        "LICENSE",
        "LICENSE.xterm.js",
    ]),
}


class Package(unittest.TestCase):
    def setUp(self):
        pattern, self.files = KINDS[KIND]
        packages = glob.glob(os.path.join(FOLDER, pattern))
        self.assertEqual(len(packages), 1, f"one {pattern} in {FOLDER}")
        self.unpacked = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.unpacked)
        if KIND == "DEB":
            subprocess.run(["dpkg-deb", "-x", packages[0], self.unpacked], check=True)
            self.top = self.unpacked
        else:
            # A tarball or zip holds one folder named as the package.
            shutil.unpack_archive(packages[0], self.unpacked)
            (folder,) = os.listdir(self.unpacked)
            self.top = os.path.join(self.unpacked, folder)

    def test_holds_the_program_its_manual_and_its_license(self):
        missing = [file for file in self.files
                   if not os.path.isfile(os.path.join(self.top, file))]
        self.assertEqual(missing, [])

    def test_the_program_in_it_runs_the_dialogue(self):
        program = os.path.join(self.top, self.files[0])
        if KIND != "web":
            run_a_whole_dialogue(command(program))
            return
        page = BrowserSession(page=pathlib.Path(program))
        page.expect(" Anna sade:  ")
        page.type("2")
        page.expect(" Anna korkeus:  ")
        page.type("3")
        page.expect(" Tynnyrin tilavuus = 37.6991")
        page.expect_waiting()
        page.type("")
        page.expect_end(" Anna sade:  2\n"
                        " Anna korkeus:  3\n"
                        "\n"
                        " Tynnyrin tilavuus = 37.6991\n")


if __name__ == "__main__":
    unittest.main()
