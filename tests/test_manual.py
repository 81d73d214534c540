"""The manual page's examples over a pipe, run as they are written there:
each command's input, and everything the program writes in answer."""

import pathlib
import re
import subprocess
import unittest

from harness import COMMAND, ENDING, check_each, differs, written

MANUAL = pathlib.Path(__file__).parent.parent / "doc" / "tynnyri.1"

# The few escapes the examples use, and what a reader sees for each.
ESCAPES = {r"\(aq": "'", r"\e": "\\", r"\-": "-", r"\&": ""}


def examples():
    """(input, output) for each `$ printf '...' | tynnyri` in EXAMPLES."""
    section = MANUAL.read_text().split(".SH EXAMPLES\n", 1)[1]
    text = re.sub("|".join(map(re.escape, ESCAPES)), lambda m: ESCAPES[m[0]], section)
    found = []
    for block in re.findall(r"^\.EX\n(.*?)^\.EE$", text, re.M | re.S):
        for command, output in re.findall(r"^\$ (.*)\n((?:(?!\$ ).*\n)*)", block, re.M):
            typed = re.fullmatch(r"printf '(.*)' \| tynnyri", command)
            if typed:
                found.append((typed[1].replace("\\n", "\n"), output.removesuffix("\n")))
    return found


class ManualExamples(unittest.TestCase):
    def test_the_examples_show_what_the_program_writes(self):
        cases = examples()
        self.assertGreaterEqual(len(cases), 10, "the examples over a pipe")

        def check(case):
            typed, output = case
            run = subprocess.run(COMMAND, input=typed.encode("ascii"), capture_output=True,
                                 timeout=10 * ENDING)
            for what, expected, actual in (("standard output", written(output), run.stdout),
                                           ("standard error", b"", run.stderr),
                                           ("exit status", 0, run.returncode)):
                if actual != expected:
                    raise differs(what, expected, actual)

        check_each(self, cases, check, describe=lambda case: f"input {case[0]!r}")


if __name__ == "__main__":
    unittest.main()
