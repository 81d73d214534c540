"""The third-party notices (packaging/notices.py): the copyright holders
they name for a component, read from its Debian copyright file (every line
of each Copyright field of a machine-readable one and no line of a
license's text; the copyright lines of a free-form one); the license of a
compiler's runtime, known by its Debian source package of any version; and
the notices of a program that this build's compiler links, with its flags,
which name a license for everything in it."""

import json
import os
import pathlib
import shlex
import subprocess
import sys
import tempfile
import unittest

PACKAGING = pathlib.Path(__file__).parent.parent / "packaging"
sys.path.insert(0, str(PACKAGING))
from notices import copyright_lines, license_of  # noqa: E402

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
