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


def package_names():
    """The file name of each package preset's package, as CPack names it:
    from the preset's generator and the system and processor that its
    toolchain file sets (x86-64, where it sets none), with the
    system's name that packaging/CMakeLists.txt gives it; a Debian
    package's architecture is the preset's, else its toolchain's."""
    presets = json.loads((ROOT / "CMakePresets.json").read_text())
    configure = {preset["name"]: preset for preset in presets["configurePresets"]}

    def resolved(name):  # a configure preset with what it inherits
        preset = configure[name]
        inherited = preset.get("inherits", [])
        merged = {"cacheVariables": {}}
        for parent in reversed([inherited] if isinstance(inherited, str) else inherited):
            parent = resolved(parent)
            merged = {**merged, **parent,
                      "cacheVariables": {**merged["cacheVariables"], **parent["cacheVariables"]}}
        return {**merged, **preset,
                "cacheVariables": {**merged["cacheVariables"], **preset.get("cacheVariables", {})}}

    names = {}
    for package in presets["packagePresets"]:
        preset = resolved(package["configurePreset"])
        generator = preset["cacheVariables"]["CPACK_GENERATOR"]
        # A preset with no toolchain file builds for the machine it runs
        # on, which for a release is an x86-64 one.
        system, processor, debian = "Linux", "x86_64", "amd64"
        if "toolchainFile" in preset:
            text = pathlib.Path(preset["toolchainFile"].replace("${sourceDir}", str(ROOT))).read_text()
            system = re.search(r"set\(CMAKE_SYSTEM_NAME (\S+)\)", text)[1]
            processor = re.search(r"set\(CMAKE_SYSTEM_PROCESSOR (\S+)\)", text)[1]
            debian = (re.search(r"set\(TYNNYRI_DEBIAN_ARCH (\S+)\)", text) or [None, None])[1]
        if generator == "DEB":
            # The preset's own architecture, else its toolchain's, as
            # packaging/CMakeLists.txt chooses.
            debian = preset["cacheVariables"].get("CPACK_DEBIAN_PACKAGE_ARCHITECTURE", debian)
            names[package["name"]] = f"tynnyri_{VERSION}_{debian}.deb"
            continue
        system_name = {"Linux": f"Linux-{processor}", "Windows": "win64"}.get(system, processor)
        system_name = "web" if processor == "wasm32" else system_name
        extension = {"TGZ": ".tar.gz", "ZIP": ".zip", "External": ".msi"}[generator]
        names[package["name"]] = f"tynnyri-{VERSION}-{system_name}{extension}"
    return names


class Version(unittest.TestCase):
    def test_the_manual_pages_state_it(self):
        for manual in ("tynnyri.1", "tynnyri.fi.1"):
            with self.subTest(manual):
                heading = (ROOT / "doc" / manual).read_text(encoding="utf-8").splitlines()[0]
                self.assertEqual(re.search(r'"tynnyri (\S+)"', heading)[1], VERSION, heading)

    def test_the_changelogs_latest_entry_is_it_and_names_a_package_for_each_preset(self):
        # Each package's own test checks that the file it built is the one
        # named; this one that no preset's is left out, and nothing else named.
        changelog = (ROOT / "packaging" / "changelog").read_text(encoding="utf-8")
        self.assertEqual(re.match(r"tynnyri \((.+?)\)", changelog)[1], VERSION)
        latest = changelog.split("\n -- ")[0]
        named = re.findall(r"^    - (tynnyri[-_]\S+), ", latest, re.M)
        expected = package_names()
        for preset, name in expected.items():
            with self.subTest(preset):
                self.assertIn(name, named)
        self.assertEqual(sorted(named), sorted(expected.values()), "packages named")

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
