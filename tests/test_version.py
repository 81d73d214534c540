"""The version is project()'s, in every place that states it: the manual
pages, the Debian changelog, whose latest entry names a package for each
package preset, and the READMEs and guides, wherever they name a package
or the program with its version."""

import json
import os
import pathlib
import re
import unittest

ROOT = pathlib.Path(__file__).parent.parent
VERSION = os.environ["TYNNYRI_VERSION"]

# A version after the program's name, as a package or a title names it.
STATED = re.compile(r"tynnyri[-_ ](\d+\.\d+\.\d+)")


class Version(unittest.TestCase):
    def test_the_manual_pages_state_it(self):
        for manual in ("tynnyri.1", "tynnyri.fi.1"):
            with self.subTest(manual):
                heading = (ROOT / "doc" / manual).read_text(encoding="utf-8").splitlines()[0]
                self.assertEqual(re.search(r'"tynnyri (\S+)"', heading)[1], VERSION, heading)

    def test_the_changelogs_latest_entry_is_it_and_names_a_package_for_each_preset(self):
        # Each package's own test checks that it is the one named.
        changelog = (ROOT / "packaging" / "changelog").read_text(encoding="utf-8")
        self.assertEqual(re.match(r"tynnyri \((.+?)\)", changelog)[1], VERSION)
        latest = changelog.split("\n -- ")[0]
        named = re.findall(rf"^    - (tynnyri[-_]{re.escape(VERSION)}[-_]\S+), ", latest, re.M)
        presets = json.loads((ROOT / "CMakePresets.json").read_text())["packagePresets"]
        self.assertEqual(len(set(named)), len(presets), f"packages named: {named}")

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
