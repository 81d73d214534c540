"""The copyright holders that the third-party notices name for a component,
read from its Debian copyright file: every line of each Copyright field of
a machine-readable one, and only those; the copyright lines of a free-form
one."""

import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent.parent / "packaging"))
from notices import copyright_lines  # noqa: E402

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
             "and none of a license's text, in a License field or run on in a "
             "Copyright field", MACHINE_READABLE,
             ["2018-2020 Dan Gohman <sunfish@mozilla.com>", "2018-2020 wasi-libc contributors",
              "2005-2019 Rich Felker <dalias@aerifal.cx>", "2005-2019 Many other contributors",
              "2016-2020, Google Inc."]),
            ("free-form: the lines that begin with a copyright sign", FREE_FORM,
             ["Copyright (C) 1991-2015 Free Software Foundation, Inc.", "(c) 1992 Eric Young"]),
        ):
            with self.subTest(name):
                self.assertEqual(copyright_lines(text), holders)


if __name__ == "__main__":
    unittest.main()
