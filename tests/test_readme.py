"""What the READMEs show a user, done as the user would: the session each
begins with, on a terminal; and each command they give, run here or by
.ci/run as its README marks it, or marked with a reason this test knows
for not running it, and the test that checks instead what it would show."""

import ast
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import (BINARY, EMULATOR, HEIGHT_PROMPT, LABEL, RADIUS_PROMPT,
                     command as program_command)
from pipes import run_a_whole_dialogue
from readme import commands as readme_commands
from terminal import TerminalSession

ROOT = pathlib.Path(__file__).parent.parent
READMES = [ROOT / "README.md", ROOT / "README.fi.md"]
VERSION = os.environ["TYNNYRI_VERSION"]
PACKAGES = os.environ.get("TYNNYRI_PACKAGE")
TARBALL = f"tynnyri-{VERSION}-Linux-x86_64.tar.gz"
HERE = "tests/test_readme.py"  # as a README names this test, beside what it runs
INSTALL = "cmake --install "  # how a README's install command begins

# The reasons for not running a command that this test knows, each with
# what the command must be for it to hold.
REASONS = {
    # It changes the machine, as no test may.
    "needs root": lambda command: command.startswith("sudo "),
    # A PowerShell cmdlet, whose names are Verb-Noun.
    "needs Windows": lambda command: re.match(r"[A-Z][a-z]+-[A-Z][A-Za-z]+(?: |$)", command),
    # man-db, which neither the build nor the tests need.
    "needs man": lambda command: command.startswith("man "),
}
# `<!-- not run: REASON; instead MODULE.CLASS.METHOD -->`: the test, in
# tests/, that checks what the command would show, as unittest names it.
NOT_RUN = re.compile(r"(.+?); instead (test_\w+)\.(\w+)\.(test_\w+)")


def marked(readme):
    return readme_commands(readme.read_text(encoding="utf-8"))


def is_a_test(module, cls, method):
    """Whether tests/MODULE.py has that method in that class."""
    path = ROOT / "tests" / f"{module}.py"
    if not path.exists():
        return False
    return any(isinstance(node, ast.ClassDef) and node.name == cls
               and any(isinstance(item, ast.FunctionDef) and item.name == method for item in node.body)
               for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))))


def run_here(command):
    """Whether this test runs a command marked as run by it: the session,
    the install, or a command for the downloaded tarball."""
    return command.session or command.text.startswith(INSTALL) or "-Linux-x86_64" in command.text


class Readme(unittest.TestCase):
    def test_the_session_is_the_programs(self):
        for readme in READMES:
            with self.subTest(readme.name):
                block = re.search(r"^```\n\$ tynnyri\n(.*?)^```$", readme.read_text(), re.M | re.S)
                self.assertIsNotNone(block, "a session")
                # Each of the program's texts begins a line of the session,
                # as the program writes it; the prompts with the answers
                # typed after them.
                missing = f"{readme.name}'s session has no line that begins with the program's text"
                answers = []
                for prompt in (RADIUS_PROMPT, HEIGHT_PROMPT):
                    line = re.search(f"^{re.escape(prompt)}(.*)$", block[1], re.M)
                    if not line:
                        self.fail(f"{missing} {prompt!r}")
                    answers.append(line[1])
                label = LABEL.lstrip("\n")
                volume = re.search(f"^{re.escape(label)}.*$", block[1], re.M)
                if not volume:
                    self.fail(f"{missing} {label!r}")
                term = TerminalSession()
                self.addCleanup(term.close)
                for prompt, answer in zip((RADIUS_PROMPT, HEIGHT_PROMPT), answers):
                    term.expect(prompt)
                    term.type(answer)
                term.expect(volume[0])
                term.expect_waiting()
                term.type("")
                term.expect_end(block[1])

    def test_every_command_is_run_or_says_why_not(self):
        # Beside each command, its README says who runs it: this test, or
        # .ci/run, which reads the English README's; or why no test can,
        # with a reason this test knows, and which test checks instead
        # what the command would show.
        for readme in READMES:
            for command in marked(readme):
                with self.subTest(f"{readme.name}: {command.text}"):
                    if command.who:
                        self.assertIn(command.who, (HERE, ".ci/run"))
                        if command.who == HERE:
                            self.assertTrue(run_here(command), "a command of a kind this test runs")
                        continue
                    found = NOT_RUN.fullmatch(command.why)
                    self.assertIsNotNone(found, f"{command.why!r}: not REASON; instead MODULE.CLASS.METHOD")
                    reason, *test = found.groups()
                    self.assertIn(reason, REASONS)
                    self.assertTrue(REASONS[reason](command.text), f"{reason!r} is not so of this command")
                    self.assertTrue(is_a_test(*test), f"tests/{test[0]}.py has no test {'.'.join(test[1:])}")
        english, finnish = ([(command.text, command.who) for command in marked(readme) if command.who]
                            for readme in READMES)
        self.assertEqual(finnish, english, "the READMEs give the same commands to run, marked alike")
        # .ci/run runs its steps through scripts/ci, which runs those commands.
        self.assertIn("exec scripts/ci", (ROOT / ".ci" / "run").read_text())
        self.assertIn("tests/readme.py README.md .ci/run", (ROOT / "scripts" / "ci").read_text())

    @unittest.skipIf(EMULATOR or os.environ.get("TYNNYRI_SYSTEM") != "Linux",
                     "a Linux build whose program runs here")
    def test_the_install_command_puts_the_program_and_its_manual_in_place(self):
        # Run as it stands, from a folder whose build/ is this build, with a
        # home of its own: the program in ~/.local/bin, which a new login
        # puts on PATH, and its manual pages in ~/.local/share/man, where
        # man looks for the pages of a program in ~/.local/bin.
        run = [command.text for command in marked(READMES[0])
               if command.who == HERE and command.text.startswith(INSTALL)]
        self.assertEqual(len(run), 1, "one install command")
        # The install writes the list of what it put where, which uninstalls
        # it, into the build folder: the list of the user's own install is
        # put back as it was.
        manifest = pathlib.Path(os.path.dirname(BINARY), "install_manifest.txt")
        kept = manifest.read_bytes() if manifest.exists() else None
        self.addCleanup(lambda: manifest.write_bytes(kept) if kept is not None
                        else manifest.unlink(missing_ok=True))
        with tempfile.TemporaryDirectory() as folder:
            home = os.path.join(folder, "home")
            os.mkdir(home)
            os.symlink(os.path.dirname(BINARY), os.path.join(folder, "build"))
            done = subprocess.run(run[0], shell=True, cwd=folder, capture_output=True, text=True,
                                  env={**os.environ, "HOME": home})
            self.assertEqual(done.returncode, 0, f"{run[0]}: {done.stdout}{done.stderr}")
            local = os.path.join(home, ".local")
            run_a_whole_dialogue(program_command(os.path.join(local, "bin", "tynnyri")))
            pages = [os.path.join(local, "share", "man", *folders, "tynnyri.1.gz")
                     for folders in (["man1"], ["fi", "man1"])]
            self.assertEqual([page for page in pages if not os.path.isfile(page)], [])
            path = os.path.join(local, "bin") + ":/usr/bin:/bin"
            for words, page in ((["man", "-w"], pages[0]), (["man", "-L", "fi", "-w"], pages[1])):
                with self.subTest(" ".join(words)):
                    if not shutil.which("man", path=path):
                        self.skipTest("man is not installed (on Debian: apt-get install man-db)")
                    found = subprocess.run([*words, "tynnyri"], capture_output=True, text=True,
                                           env={"HOME": home, "LANG": "C.UTF-8", "PATH": path})
                    self.assertEqual(found.stdout.splitlines()[:1], [page], found.stderr)

    @unittest.skipUnless(PACKAGES and os.path.exists(os.path.join(PACKAGES or "", TARBALL)),
                         f"{TARBALL}, which the portable preset makes")
    def test_the_commands_marked_for_this_test_run_as_they_stand(self):
        # In a folder with the tarball and its checksum, as downloaded: each
        # command in the README's order, and the program through a dialogue.
        run = [command.text for command in marked(READMES[0])
               if command.who == HERE and "-Linux-x86_64" in command.text]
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
