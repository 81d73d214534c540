"""The package as cpack makes it: what it holds, and the program in it,
unpacked as a user would, running the whole dialogue."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import command, run_a_whole_dialogue

FOLDER = os.environ["TYNNYRI_PACKAGE"]
GENERATOR = os.environ["TYNNYRI_PACKAGE_GENERATOR"]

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
}


class Package(unittest.TestCase):
    def setUp(self):
        pattern, self.files = KINDS[GENERATOR]
        packages = glob.glob(os.path.join(FOLDER, pattern))
        self.assertEqual(len(packages), 1, f"one {pattern} in {FOLDER}")
        self.unpacked = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.unpacked)
        if GENERATOR == "DEB":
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
        run_a_whole_dialogue(command(program))


if __name__ == "__main__":
    unittest.main()
