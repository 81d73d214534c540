"""The third-party notices (packaging/notices.py): the copyright holders
they name for a component, read from its Debian copyright file (every line
of each Copyright field of a machine-readable one and no line of a
license's text; the copyright lines of a free-form one); the license of a
compiler's runtime, known by its Debian source package of any version; the
Debian package that owns each file linked in, as dpkg-query tells it on
Debian 12 and 13; and the notices of a program that this build's compiler
links, with its flags, which name a license for everything in it."""

import json
import os
import pathlib
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import unittest.mock

PACKAGING = pathlib.Path(__file__).parent.parent / "packaging"
sys.path.insert(0, str(PACKAGING))
import notices  # noqa: E402
from notices import Unowned, copyright_lines, debian_package, license_of  # noqa: E402

MACHINE_READABLE = """\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: example

Files: *
Copyright:
 2018-2020 Dan Gohman <sunfish@mozilla.com>
 .
 2018-2020 wasi-libc contributors
License: Apache-2.0
 Copyright (c) 2001 Alexander Peslyak and it is hereby released to the
 general public under the following terms:

Files: musl/*
Copyright: 2005-2019 Rich Felker <dalias@aerifal.cx>
           2005-2019 Many other contributors
License: MIT

Files: libpreopen/*
Copyright: 2005-2019 Rich Felker <dalias@aerifal.cx>
License: MIT

Files: cuda_wrappers/*
Copyright: 2016-2020, Google Inc.
 Permission is hereby granted, free of charge, to any person obtaining a copy
 of this software, to deal in the Software without restriction.

Files: make/*
Copyright: 1988-2014 Free Software Foundation, Inc.
 GNU Make is free software; you can redistribute it and/or modify it under the
 terms of the GNU General Public License as published by the Free Software
 .
 Copyright (C) 2014 is no holder here, but a line of the license's text

Files: text-utils/*
Copyright: 1980, 1983, 1987, 1988, 1989, 1990, 1991, 1992, 1993, 1994
                The Regents of the University of California
           2014 Sami Kerola <kerolasa@iki.fi>
License: BSD-4-clause

Files: debian/*
copyright: Christoph Martin, Kurt Roeckx, Sebastian Andrzej Siewior
License: Apache-2.0

Files: regex/*
Copyright:
 Written by Henry Spencer.  Not derived from licensed software.
 1991, 1992 Free Software Foundation, Inc.
 Laboratoire MASI, Institut Blaise Pascal, Universite Pierre et Marie Curie (Paris VI)
License: Artistic
"""

FREE_FORM = """\
This is the Debian prepackaged version of the GNU C Library.

Copyright (C) 1991-2015 Free Software Foundation, Inc.
  (c) 1992 Eric Young
This library is free software.
"""


class CopyrightLines(unittest.TestCase):
    def test_the_holders_each_kind_of_copyright_file_names(self):
        for name, text, holders in (
            ("machine-readable: each holder's line of each Copyright field, once, "
             "however many words it has, and none of a license's text, in a License "
             "field or run on in a Copyright field", MACHINE_READABLE,
             ["2018-2020 Dan Gohman <sunfish@mozilla.com>", "2018-2020 wasi-libc contributors",
              "2005-2019 Rich Felker <dalias@aerifal.cx>", "2005-2019 Many other contributors",
              "2016-2020, Google Inc.", "1988-2014 Free Software Foundation, Inc.",
              "1980, 1983, 1987, 1988, 1989, 1990, 1991, 1992, 1993, 1994",
              "The Regents of the University of California",
              "2014 Sami Kerola <kerolasa@iki.fi>",
              "Christoph Martin, Kurt Roeckx, Sebastian Andrzej Siewior",
              "Written by Henry Spencer.  Not derived from licensed software.",
              "1991, 1992 Free Software Foundation, Inc.",
              "Laboratoire MASI, Institut Blaise Pascal, Universite Pierre et Marie Curie (Paris VI)"]),
            ("free-form: the lines that begin with a copyright sign", FREE_FORM,
             ["Copyright (C) 1991-2015 Free Software Foundation, Inc.", "(c) 1992 Eric Young"]),
        ):
            with self.subTest(name):
                self.assertEqual(copyright_lines(text), holders)


class RuntimeLicenses(unittest.TestCase):
    def test_a_runtime_is_known_by_its_source_package_of_any_version(self):
        gcc = "GPL-3.0-or-later WITH GCC-exception-3.1"
        llvm = "Apache-2.0 WITH LLVM-exception"
        for source, spdx in (("gcc-12", gcc), ("gcc-14", gcc), ("gcc-12-cross", gcc),
                             ("gcc-14-cross-ports", gcc), ("gcc-mingw-w64", gcc),
                             ("llvm-toolchain-14", llvm), ("llvm-toolchain-19", llvm),
                             # what only names a compiler holds none of its runtime
                             ("gcc-defaults", "NOASSERTION"), ("llvm-defaults", "NOASSERTION"),
                             ("gcc-12-base", "NOASSERTION")):
            with self.subTest(source):
                self.assertEqual(license_of(source), spdx)


# What dpkg-query -S prints of each path in a root of Debian 12 and of
# Debian 13 (where libc6 has its files in /usr, and guards the old path of
# its loader with a diversion); of a path not listed, nothing (it exits 1).
LOADER_DIVERTED = """\
diversion by libc6 from: /lib64/ld-linux-x86-64.so.2
diversion by libc6 to: /lib64/ld-linux-x86-64.so.2.usr-is-merged
"""
BOOKWORM = {
    "/lib64/ld-linux-x86-64.so.2": "libc6:amd64: /lib64/ld-linux-x86-64.so.2\n",
    "/lib/x86_64-linux-gnu/libc.so.6": "libc6:amd64: /lib/x86_64-linux-gnu/libc.so.6\n",
}
TRIXIE = {
    "/lib64/ld-linux-x86-64.so.2": LOADER_DIVERTED,
    "/lib64/ld-linux-x86-64.so.2.usr-is-merged": LOADER_DIVERTED,
    "/usr/lib64/ld-linux-x86-64.so.2": "libc6:amd64: /usr/lib64/ld-linux-x86-64.so.2\n",
    "/usr/lib/x86_64-linux-gnu/libc.so.6": "libc6:amd64: /usr/lib/x86_64-linux-gnu/libc.so.6\n",
}
# A package that puts its own library where another's was, which dpkg
# moved aside.
REPLACED = {"/usr/lib/libm.a": """\
diversion by libm-fast from: /usr/lib/libm.a
diversion by libm-fast to: /usr/lib/libm.a.distrib
libm-dev:amd64, libm-fast:amd64: /usr/lib/libm.a
"""}


class OwningPackage(unittest.TestCase):
    def owner(self, listings, path):
        """debian_package of path in a sysroot with merged /usr, whose
        dpkg database lists the files of listings."""
        root = os.path.realpath(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, root)
        for folder in ("usr/lib/x86_64-linux-gnu", "usr/lib64"):
            os.makedirs(os.path.join(root, folder))
        for folder in ("lib", "lib64"):
            os.symlink(f"usr/{folder}", os.path.join(root, folder))

        def dpkg_query(in_root, option, listed, missing_ok=False):
            self.assertEqual((in_root, option, missing_ok), (root, "-S", True))
            return listings.get(listed)

        with unittest.mock.patch.object(notices, "dpkg_query", dpkg_query):
            return debian_package(root + path, root)[0]

    def test_the_package_whose_file_is_at_the_path(self):
        for name, listings, path, package in (
            ("Debian 12, as the path is given", BOOKWORM, "/lib64/ld-linux-x86-64.so.2", "libc6"),
            ("Debian 12, under /usr, listed out of it", BOOKWORM,
             "/usr/lib/x86_64-linux-gnu/libc.so.6", "libc6"),
            ("Debian 13, a diverted path, listed under /usr", TRIXIE,
             "/lib64/ld-linux-x86-64.so.2", "libc6"),
            ("Debian 13, out of /usr, listed under it", TRIXIE,
             "/lib/x86_64-linux-gnu/libc.so.6", "libc6"),
            ("the diverting package's own file", REPLACED, "/usr/lib/libm.a", "libm-fast"),
        ):
            with self.subTest(name):
                self.assertEqual(self.owner(listings, path), package)

    def test_a_file_no_package_has_there_is_named(self):
        for name, listings, path, told in (
            ("listed by no name", TRIXIE, "/usr/lib/x86_64-linux-gnu/libextra.a",
             "as /usr/lib/x86_64-linux-gnu/libextra.a or /lib/x86_64-linux-gnu/libextra.a"),
            ("diverted, and listed by no other name", {"/lib64/ld-linux-x86-64.so.2": LOADER_DIVERTED},
             "/lib64/ld-linux-x86-64.so.2", "/lib64/ld-linux-x86-64.so.2 is diverted by libc6 to "
             "/lib64/ld-linux-x86-64.so.2.usr-is-merged"),
        ):
            with self.subTest(name), self.assertRaises(Unowned) as raised:
                self.owner(listings, path)
            self.assertIn(f"{path} is no Debian package's file", str(raised.exception))
            self.assertIn(told, str(raised.exception))


PROGRAM = """\
#include <iostream>
#include <string>
int main(int count, char **) {
    std::string text(count, 'x');
    std::cout << text << std::endl;
}
"""


@unittest.skipUnless(os.environ.get("TYNNYRI_CXX"),
                     "TYNNYRI_CXX names no compiler: CTest names the build's own in a native "
                     "build; a cross build's notices are its package's, which its package "
                     "test checks")
class LinkedRuntime(unittest.TestCase):
    def test_the_notices_of_a_program_this_build_links_name_every_license(self):
        compiler = os.environ["TYNNYRI_CXX"]
        compiler_id = os.environ["TYNNYRI_CXX_ID"]
        flags = shlex.split(os.environ.get("TYNNYRI_CXX_FLAGS", ""))
        with tempfile.TemporaryDirectory() as folder:
            folder = pathlib.Path(folder)
            (folder / "program.cpp").write_text(PROGRAM)
            # as the build links the program, from an object of its own
            # under CMakeFiles/, the linker listing what it reads
            (folder / "CMakeFiles").mkdir()
            subprocess.run([compiler, *flags, "-c", "program.cpp", "-o", "CMakeFiles/program.o"],
                           cwd=folder, check=True)
            subprocess.run(["sh", PACKAGING / "link-inputs.sh", "link-inputs", compiler, *flags,
                            "-Wl,--trace", "CMakeFiles/program.o", "-o", "program"],
                           cwd=folder, check=True)
            subprocess.run([sys.executable, PACKAGING / "notices.py", "--name", "program",
                            "--version", "1", "--trace", "link-inputs",
                            "--compiler-id", compiler_id, "--program", "program",
                            "--components", "components.json", "--notices", "notices.txt"],
                           cwd=folder, check=True)
            found = json.loads((folder / "components.json").read_text())
            notices = (folder / "notices.txt").read_text()
        names = [component["name"] for component in found]
        runtime = [component["name"] for component in found
                   if "GCC-exception" in component["license"]
                   or "LLVM-exception" in component["license"]]
        for component in found:
            with self.subTest(component["name"]):
                self.assertNotEqual(component["license"], "NOASSERTION",
                                    f"{component['name']}, of {component['source']}")
        self.assertTrue(runtime, f"no C++ runtime among {names}")
        self.assertNotIn("NOASSERTION", notices)
        if any("GCC-exception" in component["license"] for component in found):
            compiled_by = {"GNU": "compiled by GCC", "Clang": "compiled by Clang"}[compiler_id]
            self.assertIn(compiled_by, " ".join(notices.split()))


if __name__ == "__main__":
    unittest.main()
