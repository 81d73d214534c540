"""The version is project()'s, in every place that states it: the manual
pages, the Debian changelog, whose latest entry names every package, and
the READMEs and guides, wherever they name a package or the program with
its version."""

import json
import os
import pathlib
import re
import unittest

ROOT = pathlib.Path(__file__).parent.parent
VERSION = os.environ["TYNNYRI_VERSION"]

# The package each package preset makes.
PACKAGES = {
    "portable": "tynnyri-{}-Linux-x86_64.tar.gz",
    "portable-arm64": "tynnyri-{}-Linux-aarch64.tar.gz",
    "portable-arm": "tynnyri-{}-Linux-arm.tar.gz",
    "deb": "tynnyri_{}_amd64.deb",
    "windows": "tynnyri-{}-win64.zip",
    "windows-msi": "tynnyri-{}-win64.msi",
    "web": "tynnyri-{}-web.zip",
}

# A version after the program's name, as a package or a title names it.
STATED = re.compile(r"tynnyri[-_ ](\d+\.\d+\.\d+)")


class Version(unittest.TestCase):
    def test_the_manual_pages_state_it(self):
        for manual in ("tynnyri.1", "tynnyri.fi.1"):
            with self.subTest(manual):
                heading = (ROOT / "doc" / manual).read_text(encoding="utf-8").splitlines()[0]
                self.assertEqual(re.search(r'"tynnyri (\S+)"', heading)[1], VERSION, heading)

    def test_the_changelogs_latest_entry_is_it_and_names_every_package(self):
        changelog = (ROOT / "packaging" / "changelog").read_text(encoding="utf-8")
        self.assertEqual(re.match(r"tynnyri \((.+?)\)", changelog)[1], VERSION)
        latest = changelog.split("\n -- ")[0]
        presets = json.loads((ROOT / "CMakePresets.json").read_text())["packagePresets"]
        self.assertEqual(sorted(preset["name"] for preset in presets), sorted(PACKAGES))
        missing = [name.format(VERSION) for name in PACKAGES.values()
                   if name.format(VERSION) not in latest]
        self.assertEqual(missing, [])

    def test_the_documents_state_it(self):
        # Those that tell where to get the packages name them with this
        # version; no document states another.
        telling = {"README.md", "README.fi.md", "web/README.md", "doc/packaging.md"}
        documents = sorted([*ROOT.glob("*.md"), *ROOT.glob("*/README.md"), *ROOT.glob("doc/*.md")])
        for document in documents:
            name = document.relative_to(ROOT).as_posix()
            with self.subTest(name):
                stated = set(STATED.findall(document.read_text(encoding="utf-8")))
                self.assertLessEqual(stated, {VERSION})
                if name in telling:
                    self.assertEqual(stated, {VERSION}, "no package named with its version")


if __name__ == "__main__":
    unittest.main()
