"""A file of answers on standard input, shared with whatever reads it next:
a script that feeds one file to several runs, { tynnyri; tynnyri; } < file,
or reads on after a run, { tynnyri; cat; } < file. Each run takes what its
dialogue reads, and leaves the rest of the file to the next reader."""

import tempfile
import unittest
from typing import NamedTuple

from harness import NEWLINE, check_each, dialogue, differs
from pipes import run_on_file


class Case(NamedTuple):
    name: str
    lines: str  # the file, its line breaks as the system writes them
    volumes: list  # what each run in turn shows
    rest: str  # what is left for the next reader


CASES = [
    Case("two runs, both answers on one line", "2 3\n\n4 5\n\n", ["37.6991", "251.327"], ""),
    Case("three runs, an answer a line", "2\n3\n\n4\n5\n\n1\n1\n\n",
         ["37.6991", "251.327", "3.14159"], ""),
    Case("a run, then another reader", "2\n3\n\nrest\n", ["37.6991"], "rest\n"),
    # The pause reads take the blank and the letter, and no more.
    Case("characters after the height", "2 3 x\nrest\n", ["37.6991"], "\nrest\n"),
    # A read that fails takes nothing: the comma and all after it are left.
    Case("a decimal comma", "2,5\nrest\n", ["0"], ",5\nrest\n"),
    Case("an answer longer than a block read at once", "0" * 200_000 + "2\n3\n\n1 1\n\nrest\n",
         ["37.6991", "3.14159"], "rest\n"),
]


class SharedFile(unittest.TestCase):
    def test_each_run_leaves_the_rest_to_the_next_reader(self):
        def check(case):
            with tempfile.TemporaryFile(buffering=0) as file:
                file.write(case.lines.replace("\n", NEWLINE).encode("ascii"))
                file.seek(0)
                # Every run is given the same open file, as a shell gives it
                # to each command of { ...; } < file: one position, shared.
                for run, volume in enumerate(case.volumes, 1):
                    status, output, _ = run_on_file(file)
                    if output != dialogue(volume):
                        raise differs(f"run {run} to write", dialogue(volume), output)
                    if status != 0:
                        raise differs(f"run {run}'s exit status", 0, status)
                rest = case.rest.replace("\n", NEWLINE).encode("ascii")
                left = file.read()
                if left != rest:
                    raise differs("the next reader to find", rest, left)

        check_each(self, CASES, check, lambda case: f"{case.name}: {case.lines[-40:]!r}")


if __name__ == "__main__":
    unittest.main()
