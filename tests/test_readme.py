"""What the READMEs show a user, done as the user would: the session each
begins with, on a terminal; and each command they give, run here where the
build has what it needs, or named with the reason it can't be run in a
test, and where it is checked instead."""

import os
import pathlib
import re
import subprocess
import tempfile
import unittest

from pipes import run_a_whole_dialogue
from terminal import TerminalSession

ROOT = pathlib.Path(__file__).parent.parent
READMES = [ROOT / "README.md", ROOT / "README.fi.md"]
VERSION = os.environ["TYNNYRI_VERSION"]
PACKAGES = os.environ.get("TYNNYRI_PACKAGE")

# Every command the READMEs give, and why a test can't run it, if it can't.
NOT_RUN = {
    "cmake --preset default && cmake --build --preset default && build/tynnyri":
        "it builds the project that runs this test; CI runs it, and the workflow below",
    "cmake --workflow --preset default":
        "it runs this very test; it is the test command CI runs first",
    f"sudo apt install ./tynnyri_{VERSION}_amd64.deb":
        "it needs root and changes the machine; the Debian package's test installs it "
        "with apt-get install ./ in a clean Debian root",
    "sudo apt remove tynnyri":
        "it needs root; the Debian package's test removes it from a clean Debian root",
    f"Get-FileHash tynnyri-{VERSION}-win64.msi":
        "it needs PowerShell on Windows",
}
# The commands a test here runs, in the order the READMEs give them: the
# tarball checked, unpacked, and its program started.
TARBALL = f"tynnyri-{VERSION}-Linux-x86_64.tar.gz"
CHECK, UNPACK, START = RUN = (
    f"sha256sum -c {TARBALL}.sha256",
    f"tar -xzf {TARBALL}",
    f"tynnyri-{VERSION}-Linux-x86_64/bin/tynnyri",
)


def commands(text):
    """The commands a README gives: each line of its code blocks but the
    session's, and the commands in its text."""
    found = []
    for block in re.findall(r"^```\n(.*?)^```$", text, re.M | re.S):
        if not block.startswith("$ "):
            found += block.splitlines()
    found += re.findall(r"`((?:sudo|tar|msiexec|Get-FileHash|sha256sum) [^`]+|\S+/bin/tynnyri)`",
                        text)
    return found


class Readme(unittest.TestCase):
    def test_the_session_is_the_programs(self):
        for readme in READMES:
            with self.subTest(readme.name):
                block = re.search(r"^```\n\$ tynnyri\n(.*?)^```$", readme.read_text(), re.M | re.S)
                self.assertIsNotNone(block, "a session")
                answers = re.findall(r"^ Anna (?:sade|korkeus):  (.*)$", block[1], re.M)
                term = TerminalSession()
                self.addCleanup(term.close)
                for prompt, answer in zip((" Anna sade:  ", " Anna korkeus:  "), answers):
                    term.expect(prompt)
                    term.type(answer)
                volume = re.search(r"^ Tynnyrin tilavuus = .*$", block[1], re.M)[0]
                term.expect(volume)
                term.expect_waiting()
                term.type("")
                term.expect_end(block[1])

    def test_every_command_is_run_or_says_why_not(self):
        for readme in READMES:
            for command in commands(readme.read_text()):
                with self.subTest(f"{readme.name}: {command}"):
                    if command in NOT_RUN:
                        self.skipTest(NOT_RUN[command])
                    self.assertIn(command, RUN, "a command no test runs")

    @unittest.skipUnless(PACKAGES and os.path.exists(os.path.join(PACKAGES or "", TARBALL)),
                         f"{TARBALL}, which the portable preset makes")
    def test_the_tarball_checks_unpacks_and_runs_as_the_readmes_say(self):
        with tempfile.TemporaryDirectory() as folder:
            for name in (TARBALL, TARBALL + ".sha256"):
                os.symlink(os.path.join(PACKAGES, name), os.path.join(folder, name))
            for command in (CHECK, UNPACK):
                subprocess.run(command, shell=True, cwd=folder, check=True, capture_output=True)
            run_a_whole_dialogue([os.path.join(folder, START)])


if __name__ == "__main__":
    unittest.main()
