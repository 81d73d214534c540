"""Answers millions of characters long, as a paste or a pipe may bring: the
same answers as short ones give, and, for a program run directly, the same
small memory as a plain run."""

import unittest

from harness import BUSY, EMULATOR, WRAPPER, check_each, dialogue
from pipes import PipeSession

LENGTH = 10_000_000
ZEROS = b"0" * LENGTH

# Each is the radius 2 and the height 3, then the line break that the pause
# takes first.
CASES = {
    "plain": b"2\n3\n",
    "zeros before the radius": ZEROS + b"2\n3\n",
    "zeros after the radius's point, then a digit too far to count": b"2." + ZEROS + b"1\n3\n",
    "zeros in the radius's exponent": b"2e" + ZEROS + b"\n3\n",
    "zeros before the radius's point, and a negative exponent":
        b"2" + ZEROS + b"e-" + str(LENGTH).encode() + b"\n3\n",
}


def peak_memory(pid):
    """The most memory, in KiB, that the running program has held."""
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        fields = dict(line.split(":", 1) for line in status)
    return int(fields["VmHWM"].split()[0])


class LongInput(unittest.TestCase):
    def test_same_answers_and_memory_as_a_plain_run(self):
        # Under an emulator or a wrapper, the memory is theirs.
        measured = not (WRAPPER or EMULATOR)
        peaks = {}

        def check(name):
            with PipeSession() as run:
                run.send(CASES[name])
                # Reading it all before the label takes more processor time
                # than a prompt.
                run.expect(dialogue("37.6991"), budget=20 * BUSY)
                if measured:  # now, while it waits for Enter
                    peaks[name] = peak_memory(run.proc.pid)
                run.expect_pause()
                run.expect_end()

        check_each(self, list(CASES), check)
        for name, peak in peaks.items():
            with self.subTest(name):
                self.assertLessEqual(peak, peaks["plain"] + 1024,
                                     f"peak memory in KiB, against {peaks['plain']} "
                                     "for a plain run")


if __name__ == "__main__":
    unittest.main()
