"""The manual pages, English and Finnish: each renders without a warning,
the Finnish one with no word broken by English rules, and their examples over a pipe, run as they are written there, show each
command's input and everything the program writes in answer."""

import pathlib
import re
import shutil
import subprocess
import unittest

from harness import check_each, differs, written
from pipes import run_to_end

MANUALS = [pathlib.Path(__file__).parent.parent / "doc" / name
           for name in ("tynnyri.1", "tynnyri.fi.1")]

# The few escapes the examples use, and what a reader sees for each.
ESCAPES = {r"\(aq": "'", r"\e": "\\", r"\-": "-", r"\&": ""}


def examples(manual):
    """(input, output) for each `$ printf '...' | tynnyri` in an example."""
    text = manual.read_text(encoding="utf-8")
    text = re.sub("|".join(map(re.escape, ESCAPES)), lambda m: ESCAPES[m[0]], text)
    found = []
    for block in re.findall(r"^\.EX\n(.*?)^\.EE$", text, re.M | re.S):
        for command, output in re.findall(r"^\$ (.*)\n((?:(?!\$ ).*\n)*)", block, re.M):
            typed = re.fullmatch(r"printf '(.*)' \| tynnyri", command)
            if typed:
                found.append((typed[1].replace("\\n", "\n"), output.removesuffix("\n")))
    return found


class Manual(unittest.TestCase):
    def test_the_pages_render_without_a_warning(self):
        groff = shutil.which("groff")
        self.assertIsNotNone(groff, "the manual pages are rendered by groff "
                                    "(on Debian: apt-get install groff-base)")
        for manual in MANUALS:
            with self.subTest(manual.name):
                rendered = subprocess.run([groff, "-ww", "-k", "-man", "-Tutf8", str(manual)],
                                          capture_output=True, text=True)
                self.assertEqual((rendered.returncode, rendered.stderr), (0, ""))

    def test_the_finnish_page_breaks_a_line_only_at_a_hyphen_of_its_own(self):
        # groff has English hyphenation rules only, which break Finnish words
        # wrongly ("ko-rkeus"), as in the text manual of the Windows zip.
        groff = shutil.which("groff")
        self.assertIsNotNone(groff, "the manual pages are rendered by groff")
        manual = MANUALS[1]
        words = set(manual.read_text(encoding="utf-8").replace("\\-", "-").split())
        # As wide as the text manual, and as a narrow terminal.
        for width in ("78n", "40n"):
            with self.subTest(width=width):
                rendered = subprocess.run([groff, "-k", "-man", "-Tutf8", "-P-cbou", f"-rLL={width}",
                                           str(manual)], capture_output=True, text=True, check=True).stdout
                lines = [line.split() for line in rendered.replace("\u2010", "-").splitlines()]
                broken = [line[-1] + following[0] for line, following in zip(lines, lines[1:])
                          if line and following and line[-1].endswith("-")
                          and line[-1] + following[0] not in words]
                self.assertEqual(broken, [], "words broken at a line's end where the page has no hyphen")

    def test_the_examples_show_what_the_program_writes(self):
        for manual in MANUALS:
            with self.subTest(manual.name):
                cases = examples(manual)
                self.assertGreaterEqual(len(cases), 10, "the examples over a pipe")

                def check(case):
                    typed, output = case
                    status, stdout, stderr = run_to_end(typed.encode("ascii"))
                    for what, expected, actual in (
                            (f"standard output, as {manual.name} shows it", written(output), stdout),
                            ("standard error", b"", stderr),
                            ("exit status", 0, status)):
                        if actual != expected:
                            raise differs(what, expected, actual)

                check_each(self, cases, check, describe=lambda case: f"input {case[0]!r}")


if __name__ == "__main__":
    unittest.main()
