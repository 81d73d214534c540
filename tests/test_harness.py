"""The tests' own rules, on the built program: a program that waits on its
input in poll, select or epoll before each read is seen to wait for input,
and one asleep there on anything else is stuck; and a run is made again
only where Wine itself failed to start it."""

import os
import pathlib
import shlex
import tempfile
import unittest
from unittest import mock

import harness
import pipes
from harness import (BINARY, HEIGHT_PROMPT, LABEL, RADIUS_PROMPT, WAIT_CALLS, Watch, check_each,
                     dialogue, written)
from pipes import PipeSession, run_a_whole_dialogue, run_on_file
from terminal import TerminalSession

# The command that preloads wait_then_read.c, which CMake gives: each read
# of the program is then made after a wait in the call named.
WAIT_WRAPPER = shlex.split(os.environ["TYNNYRI_WAIT_WRAPPER"])
CALLS = sorted({name for name in WAIT_CALLS.values() if harness.WAITS_BY[name][0] != "read"})


def waiting_in(call, on="input"):
    """The program, each read of it made after a wait in call, on its input
    or elsewhere (as wait_then_read.c's TYNNYRI_WAIT_ON says)."""
    return [*WAIT_WRAPPER, f"TYNNYRI_WAIT_CALL={call}", f"TYNNYRI_WAIT_ON={on}", BINARY]


def calls_of(pid):
    """The calls that the threads of a process wait in, by name."""
    return {(harness.call_of(pid, int(task)) or ("another",))[0]
            for task in os.listdir(f"/proc/{pid}/task")}


class Waits(unittest.TestCase):
    def test_waiting_on_the_input_is_waiting_for_input(self):
        # Over pipes, each prompt is seen before the program waits for its
        # answer, as a program that reads at once is (test_pipes), and the
        # program is seen in that call.
        def check(call):
            with PipeSession(command=waiting_in(call)) as run:
                for prompt, answer in ((RADIUS_PROMPT, b"2\n"), (HEIGHT_PROMPT, b"3\n")):
                    run.expect(written(prompt))
                    run.expect_waiting()
                    if calls_of(run.proc.pid) != {call}:
                        raise AssertionError(f"waiting in {calls_of(run.proc.pid)}, not {call}")
                    run.send(answer)
                run.expect(written(LABEL + "37.6991"))
                run.expect_pause()
                run.expect_end()

        check_each(self, CALLS, check)

    def test_asleep_on_anything_else_is_stuck(self):
        # Asleep in the same call on a pipe of its own, which nothing will
        # ever be written to, or on its input for writing alone, which the
        # end of a pipe that it reads never is, the program is stuck: it
        # sleeps without end. On its input with a time limit (a day), it
        # waits for that time too, and is asleep as on anything else. HANG
        # is shortened, as only that time passes.
        cases = [(call, on, kind) for call in CALLS
                 for on, kind in (("own-pipe", "pipes"), ("writing", "pipes"),
                                  ("timed", "pipes"), ("own-pipe", "terminal"))]

        def stuck(why, pid, call):
            if not (why or "").startswith(f"it slept for {harness.HANG:g} s"):
                raise AssertionError(f"not taken as stuck: {why or Watch.WAITS}")
            if calls_of(pid) != {call}:
                raise AssertionError(f"asleep in {calls_of(pid)}, not {call}")

        def check(case):
            call, on, kind = case
            if kind == "pipes":
                with PipeSession(command=waiting_in(call, on)) as run:
                    run.expect(written(RADIUS_PROMPT))
                    stuck(run.wait(), run.proc.pid, call)
                return
            term = TerminalSession(command=waiting_in(call, on))
            try:
                term.expect(RADIUS_PROMPT)
                stuck(term.wait(), term.child.pid, call)
            finally:
                term.close()

        with mock.patch.object(harness, "HANG", 1.0):
            check_each(self, cases, check, lambda case: "{} on {}, over {}".format(*case))


# A fake Wine: its first run writes what its .said file holds to standard
# error and ends with status 3, as Wine that did not start the program,
# or the program, may; each run after it runs the program itself.
FAKE_WINE = """#!/bin/sh
echo >>"$0.runs"
if [ "$(wc -l <"$0.runs")" -eq 1 ]; then cat "$0.said" >&2; exit 3; fi
exec "$@"
"""


class WineRetries(unittest.TestCase):
    """A run that ends with status 3 is made again only where what it
    wrote on standard error was Wine's own word that it failed."""

    CASES = [
        ("nothing said", "", False),
        ("only Wine's debug output, which any run may have",
         "0024:fixme:ntdll:NtQuerySystemInformation info_class SYSTEM_PERFORMANCE_INFORMATION\n",
         False),
        ("Wine's word that it could not load the program",
         "wine: could not load kernel32.dll, status c0000135\n", True),
        ("Wine's failure in its debug output",
         "0024:fixme:ntdll:NtQuerySystemInformation info_class SYSTEM_PERFORMANCE_INFORMATION\n"
         "0024:err:module:import_dll Library MSVCRT.dll (which is needed by L\"tynnyri.exe\") "
         "not found\n", True),
        ("Wine's word of a crash of the program",
         "wine: Unhandled page fault on read access to 0000000000000000 at address "
         "0000000140001234 (thread 0024), starting debugger...\n", False),
        ("the program's own words after Wine's",
         "wine: could not load kernel32.dll, status c0000135\nvirhe\n", False),
    ]

    def test_only_wine_failing_is_tried_again(self):
        ways = {"over pipes": self.over_pipes, "from a file": self.from_a_file,
                "on a terminal": self.on_a_terminal}
        for (name, said, again), (way, run) in [(case, way) for case in self.CASES
                                                for way in ways.items()]:
            with self.subTest(name, way=way), tempfile.TemporaryDirectory() as folder:
                wine = pathlib.Path(folder, "wine")
                wine.write_text(FAKE_WINE)
                wine.chmod(0o755)
                pathlib.Path(f"{wine}.said").write_text(said)
                log = pathlib.Path(folder, "retries")
                with mock.patch.object(harness, "WINE", True), \
                        mock.patch.object(pipes, "WINE", True), \
                        mock.patch.dict(os.environ, TYNNYRI_RETRIES_LOG=str(log)):
                    run([str(wine), BINARY], again)
                runs = pathlib.Path(f"{wine}.runs").read_text().count("\n")
                logged = log.read_text().splitlines() if log.exists() else []
                self.assertEqual((runs, len(logged)), (2, 1) if again else (1, 0),
                                 f"runs, and lines in the retries log: {logged}")
                if again:
                    self.assertIn("wine did not start the program (status 3", logged[0])

    def over_pipes(self, command, again):
        if again:
            run_a_whole_dialogue(command)
        else:
            with self.assertRaisesRegex(AssertionError, "when it ended"):
                run_a_whole_dialogue(command)

    def from_a_file(self, command, again):
        with tempfile.TemporaryFile() as file:
            file.write(b"2\n3\n\n")
            file.seek(0)
            status, output, _ = run_on_file(file, command)
        self.assertEqual((status, output), (0, dialogue("37.6991")) if again else (3, b""))

    def on_a_terminal(self, command, again):
        session = TerminalSession(command=command)
        try:
            if not again:
                with self.assertRaisesRegex(AssertionError, "when it ended"):
                    session.expect(RADIUS_PROMPT)
                self.assertEqual(session.exit_status(), 3)
                return
            session.expect(RADIUS_PROMPT)
            session.type("2 3")
            session.expect(f"{LABEL}37.6991")
            session.expect_waiting()
            session.type("")
            session.expect_end(f"{RADIUS_PROMPT}2 3\n{harness.at_line_end(HEIGHT_PROMPT)}"
                               f"{LABEL}37.6991\n")
        finally:
            session.close()


if __name__ == "__main__":
    unittest.main()
