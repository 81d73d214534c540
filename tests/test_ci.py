"""scripts/ci, which runs CI's steps, always ends with its status, whatever
becomes of its output, of its logs, or of it: its output's reader gone, a
full disk, a signal; it leaves no command of a step running. It reads its
settings strictly, names the Debian package of a command that is missing,
and its outside-builds step sees any write into the tree.

Each case runs a copy of scripts/ci, with what it reads of the tree, in a
folder of its own, with `reuse` (its quickest step's command) a stand-in
that does what the case needs: waits for ever, or writes into the tree."""

import os
import pathlib
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = pathlib.Path(__file__).parent.parent
# What scripts/ci reads: the presets and how they are listed, CI's list of
# packages in .ci/run.
COPIED = ["scripts/ci", "scripts/package-presets", "CMakePresets.json", ".ci/run"]
# A stand-in for reuse, which writes its process id, then does as it is told.
REUSE = """#!/bin/sh
echo $$ >"$STAND_IN_PID"
case $STAND_IN in
  wait) exec sleep infinity ;;
  change) echo changed >>"$STAND_IN_TREE/README.md" ;;
  same) content=$(cat "$STAND_IN_TREE/README.md") && echo "$content" >"$STAND_IN_TREE/README.md" ;;
  ignored) echo more >>"$STAND_IN_TREE/release/notes.txt" ;;
  deeper) exec bash -c 'wixl --version' ;;
esac
"""
LAST_RESORT = 600  # seconds; every case ends in a moment, or never without this


class Ci(unittest.TestCase):
    def setUp(self):
        work = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, work)
        self.tree = work / "tree"
        for name in COPIED:
            (self.tree / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(ROOT / name, self.tree / name)
        (self.tree / "README.md").write_text("a file the tree holds\n")
        (self.tree / "release").mkdir()
        (self.tree / "release/notes.txt").write_text("a file git ignores\n")
        # PATH: the stand-in, and what scripts/package-presets runs.
        self.bin = work / "bin"
        self.bin.mkdir()
        for tool in ("bash", "cat", "cmake", "dirname", "env", "sed", "sleep"):
            os.symlink(shutil.which(tool), self.bin / tool)
        (self.bin / "reuse").write_text(REUSE)
        (self.bin / "reuse").chmod(0o755)
        self.pid_file = work / "reuse.pid"
        self.environment = {"PATH": str(self.bin), "HOME": str(work), "LANG": "C.UTF-8",
                            "STAND_IN_PID": str(self.pid_file), "STAND_IN_TREE": str(self.tree),
                            "PYTHONDONTWRITEBYTECODE": "1"}

    def start(self, *steps, stdout=subprocess.PIPE, preexec_fn=None, **environment):
        return subprocess.Popen([sys.executable, self.tree / "scripts/ci", *steps],
                                stdout=stdout, stderr=subprocess.PIPE, text=True,
                                env={"TYNNYRI_CI_JOBS": "4", **self.environment, **environment},
                                preexec_fn=preexec_fn)

    def stand_in_started(self, ci):
        """Waits until the stand-in has written its process id, or ci ended."""
        while not self.pid_file.exists() or not self.pid_file.read_text().strip():
            self.assertIsNone(ci.poll(), "scripts/ci ended before its step started")
            time.sleep(0.01)
        return int(self.pid_file.read_text())

    def assertGone(self, pid):
        try:
            state = pathlib.Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()[0]
        except FileNotFoundError:
            return
        self.fail(f"the step's command, process {pid}, is left in state {state}")

    def test_it_ends_and_stops_its_steps_however_it_is_cut_off(self):
        def reader_gone(ci):
            self.assertEqual(ci.stdout.readline(), f"=== 1 steps, 4 at a time; logs in {self.tree}/build-ci\n")
            self.stand_in_started(ci)
            ci.stdout.close()

        def signalled(ci):
            self.stand_in_started(ci)
            ci.send_signal(signal.SIGTERM)

        # case: what is done to the run, the file its output goes to (or a
        # pipe), its status
        cases = {
            "its reader gone": (reader_gone, None, 1),
            "a full disk under its output": (None, "/dev/full", 1),
            "a signal": (signalled, None, 128 + signal.SIGTERM),
        }
        for case, (action, output, status) in cases.items():
            with self.subTest(case):
                self.pid_file.unlink(missing_ok=True)
                stdout = open(output, "w") if output else subprocess.PIPE
                try:
                    ci = self.start("reuse", stdout=stdout, STAND_IN="wait")
                finally:
                    if output:
                        stdout.close()
                if action:
                    action(ci)
                try:
                    ci.wait(LAST_RESORT)
                except subprocess.TimeoutExpired:
                    ci.kill()
                    self.fail(f"scripts/ci did not end once cut off by {case}")
                finally:
                    if self.pid_file.exists():
                        self.addCleanup(lambda pid=int(self.pid_file.read_text()):
                                        subprocess.run(["kill", "-9", str(pid)], stderr=subprocess.DEVNULL))
                errors = ci.stderr.read()
                for stream in (ci.stdout, ci.stderr):
                    if stream:
                        stream.close()
                self.assertEqual(ci.returncode, status, errors)
                self.assertNotIn("Traceback", errors)
                if self.pid_file.exists():
                    self.assertGone(int(self.pid_file.read_text()))

    def test_a_step_whose_log_cant_be_written_fails(self):
        # As on a full disk: no file it writes may grow.
        ci = self.start("reuse", STAND_IN="nothing",
                        preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0)))
        out, errors = ci.communicate(timeout=LAST_RESORT)
        self.assertEqual(ci.returncode, 1, out + errors)
        self.assertRegex(out, r"\n=== reuse FAILED in \d+ s: its log, .*/build-ci/reuse.log, could not"
                              r" be written or read: File too large\n")
        self.assertRegex(out, r"\nreuse +FAILED ")
        self.assertNotIn("Traceback", out + errors)

    def test_a_missing_command_is_named_with_its_package(self):
        (self.tree / ".ci/run").write_text(
            "#!/bin/bash\n: <<'PACKAGES'\n# PACKAGE PROBE REASON\nreuse reuse REUSE lint\n"
            "wixl wixl the Windows installer\nPACKAGES\n")
        # The step's own command, and one that a command of the step runs.
        for case, missing, package in [("its command", "reuse", "reuse"), ("deeper", "wixl", "wixl")]:
            with self.subTest(case):
                if case == "its command":
                    (self.bin / "reuse").rename(self.bin / "reuse.away")
                ci = self.start("reuse", STAND_IN="deeper")
                out, errors = ci.communicate(timeout=LAST_RESORT)
                if case == "its command":
                    (self.bin / "reuse.away").rename(self.bin / "reuse")
                self.assertEqual(ci.returncode, 1, out + errors)
                self.assertIn(f"=== reuse FAILED in 0 s: {missing} is missing: on Debian, "
                              f"sudo apt-get install {package}\n", out)
                self.assertNotIn("Traceback", out + errors)

    def test_the_number_of_steps_at_a_time_is_a_whole_number(self):
        for jobs in ["²", "٣", "3 ", "-1", "0", "1.5", "four"]:
            with self.subTest(jobs):
                ci = self.start("reuse", TYNNYRI_CI_JOBS=jobs)
                out, errors = ci.communicate(timeout=LAST_RESORT)
                self.assertEqual(ci.returncode, 2, out + errors)
                self.assertEqual(errors, f"TYNNYRI_CI_JOBS is {jobs!r}: it must be a whole number"
                                         " of steps, 1 or more\n")
                self.assertFalse(self.pid_file.exists(), "a step ran")

    def test_outside_builds_sees_every_write_into_the_tree(self):
        # The stand-in runs first, then outside-builds, one at a time.
        cases = {
            "nothing": None,
            "change": "changed: README.md",
            "same": "written again, the same: README.md",
            "ignored": "changed: release/notes.txt",
        }
        for stand_in, found in cases.items():
            with self.subTest(stand_in):
                ci = self.start("reuse", "outside-builds", STAND_IN=stand_in, TYNNYRI_CI_JOBS="1")
                out, errors = ci.communicate(timeout=LAST_RESORT)
                log = (self.tree / "build-ci/outside-builds.log").read_text()
                self.assertRegex(out, r"\nreuse +passed ", "the stand-in did as it was told")
                if found:
                    self.assertEqual(ci.returncode, 1, out + errors)
                    self.assertRegex(out, r"\noutside-builds +FAILED ")
                    self.assertIn(f"{found}\n", log)
                else:
                    self.assertEqual(ci.returncode, 0, out + errors)
                    self.assertNotIn("A build or a test wrote", log)

if __name__ == "__main__":
    unittest.main()
