"""What the READMEs show a user, done as the user would: the session each
begins with, on a terminal; and each command they give, run here or by
.ci/run as its README marks it, or marked with the reason it can't be run
in a test, and where it is checked instead."""

import os
import pathlib
import re
import subprocess
import tempfile
import unittest

from pipes import run_a_whole_dialogue
from readme import commands as readme_commands
from terminal import TerminalSession

ROOT = pathlib.Path(__file__).parent.parent
READMES = [ROOT / "README.md", ROOT / "README.fi.md"]
VERSION = os.environ["TYNNYRI_VERSION"]
PACKAGES = os.environ.get("TYNNYRI_PACKAGE")
TARBALL = f"tynnyri-{VERSION}-Linux-x86_64.tar.gz"
HERE = "tests/test_readme.py"  # as a README names this test, beside what it runs


def marked(readme):
    return readme_commands(readme.read_text(encoding="utf-8"))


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
        # Beside each command, its README says who runs it: this test, or
        # .ci/run, which reads the English README's; or why no test can.
        for readme in READMES:
            for command, who, why, _ in marked(readme):
                with self.subTest(f"{readme.name}: {command}"):
                    if why:
                        self.skipTest(why)
                    self.assertIn(who, (HERE, ".ci/run"))
        english, finnish = ([(command, who) for command, who, _, _ in marked(readme)]
                            for readme in READMES)
        self.assertEqual(finnish, english, "the READMEs give the same commands, marked alike")
        self.assertIn("tests/readme.py README.md .ci/run", (ROOT / ".ci" / "run").read_text())

    @unittest.skipUnless(PACKAGES and os.path.exists(os.path.join(PACKAGES or "", TARBALL)),
                         f"{TARBALL}, which the portable preset makes")
    def test_the_commands_marked_for_this_test_run_as_they_stand(self):
        # In a folder with the tarball and its checksum, as downloaded: each
        # command in the README's order, and the program through a dialogue.
        run = [command for command, who, _, _ in marked(READMES[0]) if who == HERE]
        self.assertTrue(run)
        with tempfile.TemporaryDirectory() as folder:
            for name in (TARBALL, TARBALL + ".sha256"):
                os.symlink(os.path.join(PACKAGES, name), os.path.join(folder, name))
            for command in run:
                if command.endswith("/bin/tynnyri"):
                    run_a_whole_dialogue([os.path.join(folder, command)])
                else:
                    done = subprocess.run(command, shell=True, cwd=folder, capture_output=True, text=True)
                    self.assertEqual(done.returncode, 0, f"{command}: {done.stdout}{done.stderr}")


if __name__ == "__main__":
    unittest.main()
