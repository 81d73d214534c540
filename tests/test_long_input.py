"""Answers millions of characters long, as a paste or a pipe may bring: the
same answers as short ones give, and memory that does not grow with them.
Each long answer is given at two lengths, twenty times apart; the peak
memory of the longer run may be no more than a little above the shorter's,
as a reader that keeps more than one digit in four of what it reads
would be above it (and one that keeps them all, far above). For a program run directly, it is also no more than a little
above a plain run's."""

import unittest

from harness import BUSY, EMULATOR, WRAPPER, check_each, dialogue
from pipes import PipeSession

SHORT, LONG = 1_000_000, 20_000_000
# How much more the longer run may hold at its peak, in KiB: a quarter of
# the characters it reads more than the shorter one does: Node.js runs
# its collector when it will, so its peak differs a little from run to run
# whatever the length.
GROWTH = (LONG - SHORT) // 4 // 1024
# How much more than a plain run a long one may hold, in KiB.
ABOVE_PLAIN = 1024

# Each is the radius 2, written at a length, and the height 3, then the
# line break that the pause takes first. The number reader keeps the first
# 120 significant digits and counts the rest; the last two have more
# than that, with digits other than zeros among those it only counts.
CASES = {
    "zeros before the radius": lambda length: b"0" * length + b"2\n3\n",
    "zeros after the radius's point, then a digit too far to count":
        lambda length: b"2." + b"0" * length + b"1\n3\n",
    "zeros in the radius's exponent": lambda length: b"2e" + b"0" * length + b"\n3\n",
    "zeros before the radius's point, and a negative exponent":
        lambda length: b"2" + b"0" * length + b"e-" + str(length).encode() + b"\n3\n",
    "digits after the radius's point, beyond those kept":
        lambda length: b"2." + b"0" * 200 + b"7" * length + b"\n3\n",
    "nines before the point, and a negative exponent that makes them 2":
        lambda length: b"1" + b"9" * length + b"e-" + str(length).encode() + b"\n3\n",
}


def peak_memory(pid):
    """The most memory, in KiB, that the running program has held."""
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        fields = dict(line.split(":", 1) for line in status)
    return int(fields["VmHWM"].split()[0])


class LongInput(unittest.TestCase):
    def test_same_answers_and_memory_at_any_length(self):
        # The memory of a process under valgrind, qemu or Wine is the
        # wrapper's or the emulator's as well as the program's, which the
        # program's peak is measured in all the same; a plain run's,
        # though, reads less of the program and of them alike.
        direct = not (WRAPPER or EMULATOR)
        peaks = {}

        def check(run_of):
            name, length = run_of
            data = b"2\n3\n" if name == "plain" else CASES[name](length)
            with PipeSession() as run:
                run.send(data)
                del data
                # Reading it all before the label takes more processor time
                # than a prompt.
                run.expect(dialogue("37.6991"), budget=20 * BUSY)
                peaks[run_of] = peak_memory(run.proc.pid)  # now, while it waits for Enter
                run.expect_pause()
                run.expect_end()

        runs = [("plain", 0), *((name, length) for name in CASES for length in (SHORT, LONG))]
        check_each(self, runs, check, lambda run_of: f"{run_of[0]}, {run_of[1]} characters")
        plain = peaks["plain", 0]
        for name in CASES:
            with self.subTest(name):
                short, long = peaks[name, SHORT], peaks[name, LONG]
                self.assertLessEqual(long, short + GROWTH,
                                     f"peak memory in KiB, {LONG:,} characters against "
                                     f"{SHORT:,}, whose peak is {short}")
                if direct:
                    self.assertLessEqual(long, plain + ABOVE_PLAIN,
                                         f"peak memory in KiB, against {plain} for a plain run")


if __name__ == "__main__":
    unittest.main()
