"""The package as cpack makes it: its name and version, its checksum, what
it holds, the third-party code in it named with its licenses, its bill of
materials, and the program in it, unpacked as a user would, running the
whole dialogue."""

import base64
import configparser
import functools
import glob
import gzip
import hashlib
import json
import os
import re
import pathlib
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import unittest.mock
import urllib.parse

from browser import BrowserSession
from harness import EMULATOR, HEIGHT_PROMPT, LABEL, RADIUS_PROMPT, command
from pipes import run_a_whole_dialogue
from readme import commands as readme_commands

FOLDER = os.environ["TYNNYRI_PACKAGE"]
KIND = os.environ["TYNNYRI_PACKAGE_KIND"]  # cpack's generator, or web
VERSION = os.environ["TYNNYRI_VERSION"]  # as project() sets it
# where a cross build's C library is, if not on the machine
SYSROOT = os.path.realpath(os.environ["TYNNYRI_SYSROOT"]) if os.environ.get("TYNNYRI_SYSROOT") else None

# The Windows program's folder, in the zip and as the installer installs it.
WINDOWS_FILES = ["tynnyri.exe", "tynnyri.txt", "tynnyri.fi.txt", "README.md", "README.fi.md",
                 "LICENSE"]

ROOT = pathlib.Path(__file__).parent.parent


def web_files():
    """The page, and the files beside it that make it an app on a web host,
    as web/app.json names them."""
    with open(ROOT / "web" / "app.json", encoding="utf-8") as file:
        app = json.load(file)
    return [app["page"], *app["manifests"].values(), *(icon["src"] for icon in app["icons"]),
            app["worker"]]


# For each kind of package: its file name, and what it holds, the program
# first, each relative to where the package puts its files.
KINDS = {
    "TGZ": (f"tynnyri-{VERSION}-*.tar.gz", [
        "bin/tynnyri",
        "share/man/man1/tynnyri.1.gz",
        "share/man/fi/man1/tynnyri.1.gz",
        "share/doc/tynnyri/README.md",
        "share/doc/tynnyri/README.fi.md",
        "share/doc/tynnyri/LICENSE",
    ]),
    "DEB": (f"tynnyri_{VERSION}_*.deb", [
        "usr/bin/tynnyri",
        "usr/share/man/man1/tynnyri.1.gz",
        "usr/share/man/fi/man1/tynnyri.1.gz",
        "usr/share/doc/tynnyri/README.md",
        "usr/share/doc/tynnyri/README.fi.md",
        "usr/share/doc/tynnyri/copyright",
        "usr/share/doc/tynnyri/changelog.gz",
    ]),
    "ZIP": (f"tynnyri-{VERSION}-win64.zip", WINDOWS_FILES),
    "MSI": (f"tynnyri-{VERSION}-win64.msi", WINDOWS_FILES),
    "web": (f"tynnyri-{VERSION}-web.zip", [*web_files(), "README.md", "README.fi.md", "LICENSE"]),
}

# Where each kind has its third-party notices; a Debian package has its
# copyright file instead.
NOTICES = {
    "TGZ": "share/doc/tynnyri/THIRD-PARTY-NOTICES.txt",
    "DEB": None,
    "ZIP": "THIRD-PARTY-NOTICES.txt",
    "MSI": "THIRD-PARTY-NOTICES.txt",
    "web": "THIRD-PARTY-NOTICES.txt",
}
WINDOWS = KIND in ("ZIP", "MSI")


def needs_loader(program):
    """Whether a Linux program is linked dynamically: it names the dynamic
    loader that loads its libraries."""
    headers = subprocess.run(["readelf", "--program-headers", "--wide", program],
                             capture_output=True, text=True, check=True).stdout
    return " INTERP " in headers


# A Debian package holds a dynamically linked program, or a static one
# with its notices beside its copyright.
DYNAMIC = KIND == "DEB" and needs_loader(os.environ["TYNNYRI"])
if KIND == "DEB" and not DYNAMIC:
    NOTICES["DEB"] = "usr/share/doc/tynnyri/THIRD-PARTY-NOTICES.txt"


def owners(path):
    """{name: version} of the Debian packages that hold the file at path:
    the file as named, and the file a link there leads to. A file is found
    by its name in dpkg's lists, then told from others of that name by
    being the same file on disk, whatever path leads to it. A file in the
    build's sysroot is in the sysroot's own dpkg database."""
    root, dpkg = "/", ["dpkg-query"]
    if SYSROOT and os.path.realpath(path).startswith(SYSROOT + "/"):
        root, dpkg = SYSROOT, ["dpkg-query", "--admindir", os.path.join(SYSROOT, "var/lib/dpkg")]
    found = {}
    for file in {path, os.path.realpath(path)}:
        identity = os.lstat(file)[1:3]  # inode and device
        listed = subprocess.run([*dpkg, "-S", "*/" + os.path.basename(file)],
                                capture_output=True, text=True).stdout
        for package, listed_path in re.findall(r"^([^:\s,]+)(?::\S+)?: (/.*)$", listed, re.M):
            on_disk = os.path.join(root, listed_path.lstrip("/"))
            if os.path.lexists(on_disk) and os.lstat(on_disk)[1:3] == identity:
                found[package] = subprocess.run([*dpkg, "-W", "-f", "${Version}", package],
                                                capture_output=True, text=True, check=True).stdout
    return found


@functools.cache
def linked_in():
    """{name: version} of every component in the program, found apart from
    the build's own notices: the Debian packages of each file the linker
    read; and for a dynamically linked program, of each library the dynamic
    loader gives it (ldd). A file that no package holds is a component
    with no name, None."""
    found = {}
    lines = pathlib.Path(os.environ["TYNNYRI_LINK_INPUTS"]).read_text().splitlines()
    files = {re.sub(r"\(.*\)$", "", line.strip()) for line in lines} - {""}
    if DYNAMIC:
        loaded = subprocess.run(["ldd", os.environ["TYNNYRI"]],
                                capture_output=True, text=True, check=True).stdout
        files |= set(re.findall(r"=> (/\S+)", loaded))
    for path in files:
        if not os.path.isabs(path) and path.startswith("CMakeFiles/"):
            continue  # the build's own objects
        packages = owners(path) if os.path.isabs(path) else {}
        found.update(packages or {path: None})
    return found


# Where a package for Linux has what a desktop shows: an entry in its menu,
# and the icon at the sizes of the icon theme.
SHARE = {"TGZ": "share", "DEB": "usr/share"}
PNG_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]

# Where each kind has its manual pages, and in what form: English first.
MANUALS = {
    "TGZ": ["share/man/man1/tynnyri.1.gz", "share/man/fi/man1/tynnyri.1.gz"],
    "DEB": ["usr/share/man/man1/tynnyri.1.gz", "usr/share/man/fi/man1/tynnyri.1.gz"],
    "ZIP": ["tynnyri.txt", "tynnyri.fi.txt"],
    "MSI": ["tynnyri.txt", "tynnyri.fi.txt"],
    "web": [],
}


class Package(unittest.TestCase):
    def setUp(self):
        pattern, self.files = KINDS[KIND]
        packages = glob.glob(os.path.join(FOLDER, pattern))
        self.assertEqual(len(packages), 1, f"one {pattern} in {FOLDER}")
        (self.package,) = packages
        self.unpacked = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.unpacked)
        if KIND == "DEB":
            subprocess.run(["dpkg-deb", "-x", self.package, self.unpacked], check=True)
            self.top = self.unpacked
        elif KIND == "MSI":
            # Its files, in the one folder it installs them in.
            subprocess.run(["msiextract", "--directory", self.unpacked, self.package],
                           check=True, capture_output=True)
            self.assertEqual(os.listdir(self.unpacked), ["tynnyri"])
            self.top = os.path.join(self.unpacked, "tynnyri")
        else:
            # A tarball or zip holds one folder named as the package.
            shutil.unpack_archive(self.package, self.unpacked)
            name = re.sub(r"\.(tar\.gz|zip)$", "", os.path.basename(self.package))
            self.assertEqual(os.listdir(self.unpacked), [name])
            self.top = os.path.join(self.unpacked, name)

    def test_the_changelogs_latest_entry_names_it(self):
        changelog = (ROOT / "packaging" / "changelog").read_text(encoding="utf-8")
        self.assertIn(f"    - {os.path.basename(self.package)}, ", changelog.split("\n -- ")[0])

    def test_its_checksum_is_beside_it(self):
        checked = subprocess.run(["sha256sum", "--check", "--strict",
                                  os.path.basename(self.package) + ".sha256"],
                                 cwd=FOLDER, capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_holds_the_program_its_manual_and_its_license(self):
        missing = [file for file in self.files
                   if not os.path.isfile(os.path.join(self.top, file))]
        self.assertEqual(missing, [])

    @unittest.skipUnless(NOTICES[KIND], "a package with third-party notices")
    def test_its_notices_name_every_component_with_its_license(self):
        with open(os.path.join(self.top, NOTICES[KIND]), encoding="utf-8", newline="") as file:
            notices = file.read()
        self.assertEqual("\r\n" in notices, WINDOWS, "CR LF on Windows alone")
        components = linked_in()
        self.assertTrue(components or KIND == "web", "the linker read a C library")
        for name, version in components.items():
            with self.subTest(name):
                entry = re.search(rf"^\d+\. {re.escape(name)} {re.escape(version)}\r?\n"
                                  r".*\r?\n   License: (.*?)\r?$", notices, re.M)
                self.assertIsNotNone(entry, f"{name} {version} in the notices")
                self.assertNotIn("NOASSERTION", entry[1], f"{name}'s license")

    def test_its_bill_of_materials_is_valid_and_true(self):
        path = self.package + ".cdx.json"
        checked = subprocess.run([os.environ["TYNNYRI_NODE"], "--import", "./packages.mjs",
                                  "test/check-sbom.mjs", path],
                                 cwd=ROOT / "web", capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        with open(path, encoding="utf-8") as file:
            bom = json.load(file)
        with open(self.package, "rb") as package:
            digest = hashlib.sha256(package.read()).hexdigest()
        self.assertEqual(bom["metadata"]["component"]["hashes"],
                         [{"alg": "SHA-256", "content": digest}])
        listed = {component["name"]: component["version"] for component in bom["components"]}
        self.assertEqual(listed, {"tynnyri": VERSION, **linked_in()})
        for component in bom["components"]:
            self.assertNotIn("NOASSERTION", json.dumps(component["licenses"]), component["name"])

    @unittest.skipUnless(KIND in ("TGZ", "ZIP", "web"), "a zip or a tarball")
    def test_its_bill_of_materials_lists_every_file_with_its_checksum(self):
        with open(self.package + ".cdx.json", encoding="utf-8") as file:
            (program,) = [c for c in json.load(file)["components"] if c["name"] == "tynnyri"]
        listed = {part["name"]: part["hashes"][0]["content"] for part in program["components"]}
        found = {}
        for folder, _, names in os.walk(self.unpacked):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as content:
                    found[os.path.relpath(path, self.unpacked)] = hashlib.sha256(content.read()).hexdigest()
        self.assertEqual(listed, found)

    @unittest.skipUnless(KIND == "web", "the page")
    def test_the_zip_stays_small(self):
        # What a user downloads, or a host serves: the page, the files that
        # make it an app, and the documents.
        self.assertLessEqual(os.path.getsize(self.package), 256 * 1024)

    @unittest.skipUnless(KIND == "TGZ" or (KIND == "DEB" and not DYNAMIC), "a static Linux program")
    def test_its_c_library_is_the_sysroots(self):
        # Every static program, for any processor, links the C library of
        # its build's sysroot, whose source a release holds: not the
        # machine's own.
        source = subprocess.run(["dpkg-query", "--admindir", os.path.join(SYSROOT, "var/lib/dpkg"),
                                 "-W", "-f", "${source:Package} ${source:Version}", "libc6-dev"],
                                capture_output=True, text=True, check=True).stdout
        with open(self.package + ".cdx.json", encoding="utf-8") as file:
            bom = json.load(file)
        lgpl = [ancestor["purl"] for component in bom["components"]
                if "LGPL" in json.dumps(component["licenses"])
                for ancestor in component["pedigree"]["ancestors"]]
        name, version = source.split(" ")
        self.assertEqual(lgpl, [f"pkg:deb/debian/{name}@{urllib.parse.quote(version, safe='')}"
                                "?arch=source"])

    @unittest.skipUnless(KIND == "DEB", "a Debian package")
    def test_its_bill_of_materials_names_what_it_depends_on(self):
        depends = subprocess.run(["dpkg-deb", "--field", self.package, "Depends"],
                                 capture_output=True, text=True, check=True).stdout
        needed = subprocess.run(["readelf", "--dynamic", os.path.join(self.top, "usr/bin/tynnyri")],
                                capture_output=True, text=True, check=True).stdout
        with open(self.package + ".cdx.json", encoding="utf-8") as file:
            listed = {component["name"] for component in json.load(file)["components"]}
        self.assertEqual(set(re.findall(r"(?:^|, )([^\s,(]+)", depends)) - listed, set())
        self.assertEqual(set(re.findall(r"Shared library: \[(.*?)\]", needed)),
                         {"libstdc++.so.6", "libgcc_s.so.1", "libc.so.6"} if DYNAMIC else set())

    @unittest.skipUnless(MANUALS[KIND], "a package with manual pages")
    def test_its_manuals_are_in_english_and_in_finnish(self):
        def heading(path):
            opener = gzip.open if path.endswith(".gz") else open
            with opener(os.path.join(self.top, path), "rt", encoding="utf-8-sig") as page:
                text = page.read()
            # The first heading, in the page's source or as rendered.
            return re.search(r"^(?:\.SH )?([A-ZÄÖ]+)\r?$", text, re.M)[1]

        self.assertEqual([heading(path) for path in MANUALS[KIND]], ["NAME", "NIMI"])

    def test_the_program_in_it_runs_the_dialogue(self):
        program = os.path.join(self.top, self.files[0])
        if KIND != "web":
            run_a_whole_dialogue(command(program))
            return
        page = BrowserSession(page=pathlib.Path(program))
        page.expect(RADIUS_PROMPT)
        page.type("2")
        page.expect(HEIGHT_PROMPT)
        page.type("3")
        page.expect(f"{LABEL}37.6991")
        page.expect_waiting()
        page.type("")
        page.expect_end(f"{RADIUS_PROMPT}2\n"
                        f"{HEIGHT_PROMPT}3\n"
                        f"{LABEL}37.6991\n")


    @unittest.skipUnless(KIND == "DEB", "a Debian package")
    def test_its_version_is_the_projects_and_the_changelogs(self):
        control = subprocess.run(["dpkg-deb", "--field", self.package, "Version"],
                                 capture_output=True, text=True, check=True).stdout.strip()
        changelog = os.path.join(self.top, "usr/share/doc/tynnyri/changelog.gz")
        with gzip.open(changelog, "rt") as entries:
            latest = re.match(r"tynnyri \((.+?)\)", entries.readline())[1]
        self.assertEqual((control, latest), (VERSION, VERSION))

    @unittest.skipUnless(WINDOWS, "a Windows program")
    def test_the_program_shows_its_icon(self):
        resources = subprocess.run(["wrestool", "--list", os.path.join(self.top, "tynnyri.exe")],
                                   capture_output=True, text=True, check=True).stdout
        self.assertIn("[type=group_icon", resources)
        group = subprocess.run(["wrestool", "--extract", "--raw", "--type=group_icon",
                                os.path.join(self.top, "tynnyri.exe")],
                               capture_output=True, check=True).stdout
        # A count after 4 bytes, then 14 bytes an image, its width first
        # (0 for 256).
        (count,) = struct.unpack_from("<H", group, 4)
        widths = [group[6 + 14 * i] or 256 for i in range(count)]
        self.assertEqual(widths, [16, 24, 32, 48, 64, 128, 256])

    @unittest.skipUnless(WINDOWS, "a Windows program")
    def test_the_program_shows_its_version_in_its_properties(self):
        resource = subprocess.run(["wrestool", "--extract", "--raw", "--type=version",
                                   os.path.join(self.top, "tynnyri.exe")],
                                  capture_output=True, check=True).stdout
        # Each value stands after its name, in UTF-16, past a zero or two.
        names = ("FileDescription", "ProductName", "ProductVersion", "FileVersion",
                 "LegalCopyright", "OriginalFilename")
        shown = dict(re.findall(f"({'|'.join(names)})\0+([^\0]*)",
                                resource.decode("utf-16-le", "replace")))
        self.assertEqual(shown, {
            "FileDescription": "tynnyri: barrel volume calculator with a Finnish dialogue",
            "ProductName": "tynnyri",
            "ProductVersion": VERSION,
            "FileVersion": VERSION,
            "LegalCopyright": "Copyright (c) 2026 the tynnyri authors (MIT License)",
            "OriginalFilename": "tynnyri.exe",
        })


    @unittest.skipUnless(KIND == "web", "the page")
    def test_the_page_shows_the_icon_in_its_tab_and_on_a_home_screen(self):
        with open(os.path.join(self.top, "tynnyri.html"), encoding="utf-8") as page:
            links = dict(re.findall(r'<link rel="([\w-]+)"[^>]*? href="data:[^,]*,([^"]*)"',
                                    page.read()))
        self.assertEqual(base64.b64decode(links["icon"]),
                         (ROOT / "packaging" / "icon" / "tynnyri.svg").read_bytes())
        touch = base64.b64decode(links["apple-touch-icon"])
        self.assertEqual(touch[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", touch[16:24]), (180, 180))

    @unittest.skipUnless(KIND in SHARE, "a package for Linux desktops")
    def test_its_desktop_entry_opens_the_program_in_a_terminal(self):
        share = os.path.join(self.top, SHARE[KIND])
        path = os.path.join(share, "applications", "tynnyri.desktop")
        checked = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        entries = configparser.ConfigParser(interpolation=None)
        entries.optionxform = str  # keys are case-sensitive
        entries.read(path, encoding="utf-8")
        entry = entries["Desktop Entry"]
        program = os.path.basename(self.files[0])
        self.assertEqual({key: entry.get(key) for key in ("Exec", "Terminal", "Icon")},
                         {"Exec": program, "Terminal": "true", "Icon": "tynnyri"})
        for key in ("GenericName", "Comment", "Keywords"):
            self.assertTrue(entry.get(key) and entry.get(f"{key}[fi]"), f"{key} in English and Finnish")
        # The icon in the theme every desktop falls back on, each size in
        # its own folder.
        themed = glob.glob(os.path.join(share, "icons/hicolor/*/apps/tynnyri.*"))
        folders = {os.path.relpath(path, share): path for path in themed}
        self.assertEqual(sorted(folders), sorted(
            [f"icons/hicolor/{size}x{size}/apps/tynnyri.png" for size in PNG_SIZES]
            + ["icons/hicolor/scalable/apps/tynnyri.svg"]))
        for name, path in folders.items():
            if path.endswith(".png"):
                with open(path, "rb") as png:
                    width, height = struct.unpack(">II", png.read(24)[16:24])
                self.assertEqual(f"{width}x{height}", name.split("/")[2])

    @unittest.skipUnless(KIND == "MSI", "a Windows installer")
    def test_its_package_code_names_its_bytes(self):
        # Installers made by msi.py as it is, and by a copy that differs in
        # one property of its WiX source: the same inputs give the same
        # bytes, however long wixl takes, and different installers different
        # package codes, which
        # Windows Installer takes as naming one package each.
        work = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, work)
        tree = work / "tree"
        tree.mkdir()
        (tree / "tynnyri.exe").write_bytes(b"MZ, a program")
        icon = work / "tynnyri.ico"
        icon.write_bytes(b"an icon")
        changed = work / "changed"
        changed.mkdir()
        for script in ("msi.py", "repack.py"):
            shutil.copy(ROOT / "packaging" / script, changed)
        text = (changed / "msi.py").read_text(encoding="utf-8")
        self.assertIn('Comments="Barrel volume calculator"', text)
        (changed / "msi.py").write_text(
            text.replace('Comments="Barrel volume calculator"', 'Comments="Another"'),
            encoding="utf-8")

        # wixl as slow as on a busy machine: more than a second before it
        # starts, which a clock that runs on from the source's time shows.
        slow = work / "slow"
        slow.mkdir()
        (slow / "wixl").write_text(f'#!/bin/sh\nsleep 1.5\nexec "{shutil.which("wixl")}" "$@"\n')
        (slow / "wixl").chmod(0o755)

        def make(folder, name, path=os.environ["PATH"]):
            package = work / name
            subprocess.run([sys.executable, folder / "msi.py", "--version", VERSION,
                            "--icon", icon, "--source", ROOT, tree, package],
                           check=True, capture_output=True, env={**os.environ, "PATH": path})
            summary = subprocess.run(["msiinfo", "suminfo", package],
                                     capture_output=True, text=True, check=True).stdout
            return package.read_bytes(), re.search(r"Revision number \(UUID\): (\S+)", summary)[1]

        first, again, other = (make(ROOT / "packaging", "first.msi"),
                               make(ROOT / "packaging", "again.msi", f"{slow}:{os.environ['PATH']}"),
                               make(changed, "other.msi"))
        self.assertEqual(first, again)
        self.assertNotEqual(first[1], other[1])

    @unittest.skipUnless(KIND == "MSI", "a Windows installer")
    def test_installs_for_the_user_upgrades_and_uninstalls_whole(self):
        # A Windows of the test's own, under Wine, without its menus on
        # this machine's desktop: a copy of the build's prefix, which the
        # install changes.
        prefix = pathlib.Path(tempfile.mkdtemp(prefix="wine-"))
        self.addCleanup(shutil.rmtree, prefix)
        shutil.copytree(os.environ["WINEPREFIX"], prefix, symlinks=True, dirs_exist_ok=True)
        wine = {"WINEPREFIX": str(prefix), "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "winemenubuilder.exe=d;mscoree=d;mshtml=d"}
        env = {**os.environ, **wine}
        self.addCleanup(subprocess.run, ["wineserver", "--kill"], env=env)

        def msiexec(*args):
            done = subprocess.run(["wine", "msiexec", *args, "/qn"], env=env,
                                  capture_output=True, timeout=300)
            self.assertEqual(done.returncode, 0, f"msiexec {' '.join(map(str, args))}: "
                                                 f"{done.stdout + done.stderr}")
            # Done once every Wine process has ended: right after an
            # upgrade's msiexec had returned, the registry once listed
            # neither version.
            subprocess.run(["wineserver", "--wait"], env=env, check=True, timeout=300)

        def installed():
            """(DisplayVersion, Publisher) of each entry in Apps & Features;
            what the registry listed is in installed.listed, for a failure."""
            entries = []
            installed.listed = ""
            for root in ("HKLM", "HKCU"):
                # reg writes in the console's code page, not UTF-8: the
                # entries' paths may hold any letter, the values read here
                # are ASCII.
                listed = subprocess.run(
                    ["wine", "reg", "query", rf"{root}\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                     "/s"], env=env, capture_output=True, text=True, errors="replace").stdout
                installed.listed += listed
                for key in re.split(r"\r?\n(?=HKEY_)", listed):
                    values = dict(re.findall(r"^[ \t]+(\w+)[ \t]+REG_\w+[ \t]*(.*?)\r?$",
                                                   key, re.M))
                    if values.get("DisplayName") == "tynnyri":
                        entries.append((values.get("DisplayVersion"), values.get("Publisher")))
            return entries

        # For every user, it is refused, and puts nothing anywhere.
        refused = subprocess.run(["wine", "msiexec", "/i", self.package, "ALLUSERS=1", "/qn"],
                                 env=env, capture_output=True, timeout=300)
        subprocess.run(["wineserver", "--wait"], env=env, check=True, timeout=300)
        self.assertNotEqual(refused.returncode, 0, "msiexec /i … ALLUSERS=1")
        self.assertEqual(installed(), [], installed.listed)
        self.assertEqual(list((prefix / "drive_c").rglob("tynnyri*")), [])

        msiexec("/i", self.package)
        # %LOCALAPPDATA%\Programs\tynnyri, of the one user there is.
        (folder,) = (prefix / "drive_c" / "users").glob("*/AppData/Local/Programs/tynnyri")
        user = folder.parents[3]
        self.assertEqual(sorted(os.listdir(folder)), sorted(os.listdir(self.top)))
        shortcut = user / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/tynnyri.lnk"
        self.assertTrue(shortcut.is_file(), "the Start menu's entry")
        self.assertEqual(installed(), [(VERSION, "the tynnyri authors")], installed.listed)
        # Started as the Start menu starts it: the shortcut's target.
        target = re.search(rb"[A-Z]:\\[^\0]*?\.exe", shortcut.read_bytes())
        self.assertIsNotNone(target, "the shortcut's target")
        program = subprocess.run(["winepath", "--unix", target[0].decode()], env=env,
                                 capture_output=True, text=True, check=True).stdout.strip()
        self.assertTrue(os.path.samefile(program, folder / "tynnyri.exe"))
        with unittest.mock.patch.dict(os.environ, wine):
            run_a_whole_dialogue(command(program))

        # The same files as a newer version replace this one.
        major, minor, patch = map(int, VERSION.split("."))
        newer_version = f"{major}.{minor}.{patch + 1}"
        newer = prefix / f"tynnyri-{newer_version}-win64.msi"
        icon = subprocess.run(["msiinfo", "extract", self.package, "Icon.tynnyri.ico"],
                              capture_output=True, check=True).stdout
        (prefix / "tynnyri.ico").write_bytes(icon)
        subprocess.run([sys.executable, ROOT / "packaging" / "msi.py", "--version", newer_version,
                        "--icon", prefix / "tynnyri.ico", "--source", ROOT, self.top, newer],
                       check=True, capture_output=True)
        msiexec("/i", newer)
        self.assertEqual(installed(), [(newer_version, "the tynnyri authors")], installed.listed)

        msiexec("/x", newer)  # and the registry saved, once Wine has ended
        left = [os.path.relpath(os.path.join(folder, name), prefix)
                for folder, directories, names in os.walk(prefix / "drive_c")
                for name in directories + names if "tynnyri" in name.lower()]
        self.assertEqual(left, [], "files and shortcuts left")
        keys = [line for registry in prefix.glob("*.reg")
                for line in registry.read_text(encoding="utf-8", errors="replace").splitlines()
                if "tynnyri" in line.lower()]
        self.assertEqual(keys, [], "registry entries left")

    @unittest.skipUnless(KIND == "DEB", "a Debian package")
    def test_its_architecture_is_its_programs(self):
        # The architecture a package names is one whose systems run its
        # program: an ARM program that uses the soft-float ABI, static,
        # runs on armel and armhf alike; a dynamic one loads armel's
        # libraries, and a hard-float one armhf's.
        architecture = subprocess.run(["dpkg-deb", "--field", self.package, "Architecture"],
                                      capture_output=True, text=True, check=True).stdout.strip()
        header = subprocess.run(["readelf", "--file-header", os.path.join(self.top, "usr/bin/tynnyri")],
                                capture_output=True, text=True, check=True).stdout
        machine = re.search(r"Machine:\s+(.*)", header)[1]
        if machine == "ARM":
            runs_on = ({"armhf"} if "hard-float ABI" in header else
                       {"armel"} if DYNAMIC else {"armel", "armhf"})
        else:
            runs_on = {"Advanced Micro Devices X86-64": {"amd64"}, "AArch64": {"arm64"}}[machine]
        self.assertIn(architecture, runs_on, f"a program for {machine}")
        self.assertEqual(os.path.basename(self.package), f"tynnyri_{VERSION}_{architecture}.deb")

    @unittest.skipUnless(KIND == "DEB", "a Debian package")
    def test_the_program_in_it_runs_on_each_processor_of_its_architecture(self):
        # The oldest and a later processor that Debian's and Raspberry Pi
        # OS's systems of its architecture run on: for armhf, the ARMv6 of a
        # Raspberry Pi 1 and Zero, and the ARMv7 of a Raspberry Pi 2 (and of
        # Debian's own armhf); for arm64, the processors of a Raspberry Pi 3
        # and 4.
        architecture = subprocess.run(["dpkg-deb", "--field", self.package, "Architecture"],
                                      capture_output=True, text=True, check=True).stdout.strip()
        if architecture == subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                          text=True, check=True).stdout.strip():
            self.skipTest("a package for this machine's own processor")
        # Another architecture's program runs under qemu-user, which can be
        # told which processor to be.
        emulator = EMULATOR[:1]
        self.assertRegex(os.path.basename(emulator[0]) if emulator else "", r"^qemu-",
                         "a program for another processor runs under qemu-user (TYNNYRI_EMULATOR)")
        processors = {"armhf": ["arm1176", "cortex-a7"], "arm64": ["cortex-a53", "cortex-a72"]}
        self.assertIn(architecture, processors, "an architecture whose processors are known here")
        for processor in processors[architecture]:
            with self.subTest(processor):
                run_a_whole_dialogue([*emulator, "-cpu", processor,
                                      os.path.join(self.top, "usr/bin/tynnyri")])

    def in_clean_roots(self, check):
        """Calls check(root, in_root) in each clean Debian root of the
        package's architecture, unpacked into a folder of the test's own;
        in_root is the command that runs a command there, with a Debian
        root's PATH."""
        for tarball in os.environ["TYNNYRI_DEBIAN_ROOTS"].split(":"):
            with self.subTest(os.path.basename(tarball)):
                root = tempfile.mkdtemp()
                try:
                    subprocess.run(["tar", "--numeric-owner", "-xzf", tarball, "-C", root], check=True)
                    check(root, ["chroot", root, "env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"])
                finally:
                    shutil.rmtree(root)

    @unittest.skipUnless(KIND == "DEB" and os.environ.get("TYNNYRI_DEBIAN_ROOTS")
                         and os.geteuid() == 0, "a Debian package, and root to install it")
    def test_depends_names_the_package_of_each_library_it_loads(self):
        # In a clean root of its architecture, each library the program
        # needs is found in a package its Depends names.
        depends = subprocess.run(["dpkg-deb", "--field", self.package, "Depends"],
                                 capture_output=True, text=True, check=True).stdout
        named = set(re.findall(r"(?:^|[,|] *)([^\s,|(:]+)", depends))
        dynamic = subprocess.run(["readelf", "--dynamic", os.path.join(self.top, "usr/bin/tynnyri")],
                                 capture_output=True, text=True, check=True).stdout
        needed = re.findall(r"Shared library: \[(.*?)\]", dynamic)
        if not needed:  # a static program, which needs no library
            self.assertFalse(needs_loader(os.path.join(self.top, "usr/bin/tynnyri")))
            return

        def check(root, in_root):
            for library in needed:
                found = subprocess.run([*in_root, "dpkg-query", "--search", "*/" + library],
                                       capture_output=True, text=True).stdout
                packages = set(re.findall(r"^([^:\s,]+)", found, re.M))
                self.assertTrue(packages & named,
                                f"Depends ({depends.strip()}) names no package that holds {library},"
                                f" which the program needs: {' '.join(packages) or 'none'} holds it")

        self.in_clean_roots(check)

    @unittest.skipUnless(KIND == "DEB" and os.environ.get("TYNNYRI_DEBIAN_ROOTS")
                         and os.geteuid() == 0, "a Debian package, and root to install it")
    def test_installs_runs_and_leaves_nothing_when_removed(self):
        # In each clean Debian root of its architecture, a user's commands:
        # apt-get installs it, with what it depends on; tynnyri runs the
        # dialogues of the pipe and terminal tests, found on PATH; man
        # shows its manual in English and Finnish, and the READMEs'
        # commands for it show what they say to a user; its desktop entry
        # validates; and apt-get purges it, leaving nothing.
        def check(root, in_root):
            shutil.copy(self.package, os.path.join(root, "tmp"))

            def files():
                return {os.path.relpath(os.path.join(folder, name), root)
                        for folder, directories, names in os.walk(root)
                        for name in directories + names}

            def run(*args):
                done = subprocess.run([*in_root, "DEBIAN_FRONTEND=noninteractive", *args],
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, f"{shlex.join(args)}: {done.stdout}{done.stderr}")
                return done.stdout

            before = files()
            run("apt-get", "--yes", "install", "/tmp/" + os.path.basename(self.package))
            self.assertIn("usr/bin/tynnyri", files() - before)

            suites = subprocess.run(
                [sys.executable, "-m", "unittest", "test_pipes", "test_terminal"],
                cwd=os.path.dirname(__file__), capture_output=True, text=True,
                env={**os.environ, "TYNNYRI": "tynnyri", "TYNNYRI_EMULATOR": shlex.join(in_root)})
            self.assertEqual(suites.returncode, 0, suites.stdout + suites.stderr)

            for language, heading in (("en", "NAME"), ("fi", "NIMI")):
                page = run("env", "MANPAGER=cat", "MANWIDTH=80", "man", "-L", language, "tynnyri")
                self.assertRegex(page, rf"(?m)^{heading}\n +tynnyri ", f"man -L {language} tynnyri")

            # The READMEs' commands that show the manual, as a user types
            # them where no locale is set (a container's), after root's man
            # above has kept its pages, as it formatted them in the C
            # locale, in its cache: the Finnish page with its ä and ö.
            shown = {command.text for readme in ("README.md", "README.fi.md")
                     for command in readme_commands((ROOT / readme).read_text(encoding="utf-8"))
                     if command.text.startswith("man ")
                     and (command.why or "").endswith(
                         f"instead test_package.Package.{self._testMethodName}")}
            self.assertTrue(any("-L fi" in text for text in shown), f"a Finnish page among {shown}")
            for text in sorted(shown):
                page = " ".join(run("runuser", "-u", "nobody", "--", "sh", "-c", text).split())
                shows = ["NIMI tynnyri ", "suoran ympyrälieriön tilavuutena"] if "-L fi" in text \
                    else ["NAME tynnyri "]
                self.assertEqual([words for words in shows if words not in page], [],
                                 f"{text} shows: {page[:300]}")

            entry = os.path.join(root, "usr/share/applications/tynnyri.desktop")
            checked = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))

            run("apt-get", "--yes", "purge", "tynnyri")
            # What is left differs only in apt's and dpkg's own records, and
            # man's index.
            records = ("tmp/", "var/lib/dpkg/", "var/lib/apt/", "var/cache/", "var/log/")
            left = {file for file in files() ^ before if not file.startswith(records)}
            self.assertEqual(left, set())

        self.in_clean_roots(check)


if __name__ == "__main__":
    unittest.main()
