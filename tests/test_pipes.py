"""The dialogue over pipes: every byte written, the exit status, and whether
the program pauses for one more line before it ends."""

import unittest
from typing import NamedTuple

from harness import (HEIGHT_PROMPT, LABEL, RADIUS_PROMPT, SETTLE, WINDOWS, check_each,
                     dialogue, differs, written)
from pipes import PipeSession, run_to_end


class Case(NamedTuple):
    name: str
    typed: bytes  # everything sent to standard input
    volume: str  # the number after the label
    pauses: bool  # waits for one more line before it ends
    closed: bool = False  # standard input is closed after the typing


# Every volume here is worked out from pi = 3.14159 in single precision,
# the answers rounded to single precision, the products in double and the
# result rounded to single precision once, then shown with six digits.
CASES = [
    Case("radius 1, height 1", b"1\n1\n", "3.14159", pauses=True),
    Case("radius 10, height 10", b"10\n10\n", "3141.59", pauses=True),
    Case("signs, point, exponent", b"+2.5\n-4e-1\n", "-7.85398", pauses=True),
    Case("point first, capital exponent", b".5\n1E2\n", "78.5397", pauses=True),
    Case("point last, zero exponent", b"2.\n3e0\n", "37.6991", pauses=True),
    Case("blanks, tabs and line breaks before the numbers",
         b" \t\n  2\n\t\n\t3\n", "37.6991", pauses=True),
    # Only pi held in single precision, with the products in double, gives
    # 22.61945003 here; pi in double, or products in single, give 22.6194.
    Case("pi in single precision", b"1.2\n5\n", "22.6195", pauses=True),
    Case("no intermediate overflow", b"1e30\n1e-30\n", "3.14159e+30", pauses=True),
    Case("no intermediate underflow", b"1e-30\n1e30\n", "3.14159e-30", pauses=True),
    # Where the output format switches between plain and exponent notation.
    Case("just below 1e-4", b"1\n3e-5\n", "9.42477e-05", pauses=True),
    Case("just above 1e-4", b"1\n4e-5\n", "0.000125664", pauses=True),
    Case("just below 1e6", b"1\n300000\n", "942477", pauses=True),
    Case("radius 100, height 100", b"100\n100\n", "3.14159e+06", pauses=True),
    # Beyond single precision. A number too large to read fails the read and
    # leaves the largest single-precision value of its sign in the quantity:
    # as the radius it meets an unread height of 0; as the height, times pi
    # it is too large and shows as infinite. A number too small to hold, even
    # as a subnormal one, reads as a zero of its sign, and the run goes on.
    Case("radius too large", b"1e39\n1\n", "0", pauses=False),
    Case("negative radius too large", b"-1e39\n1\n", "0", pauses=False),
    Case("height too large", b"1\n1e39\n", "inf", pauses=False),
    Case("negative height too large", b"1\n-1e39\n", "-inf", pauses=False),
    Case("radius too small", b"1e-50\n1\n", "0", pauses=True),
    Case("negative height too small", b"1\n-1e-50\n", "-0", pauses=True),
    Case("subnormal height", b"1\n1e-40\n", "3.14157e-40", pauses=True),
    # Answers in range whose volume is not: infinite, signed as the height.
    Case("volume too large", b"1e20\n1e20\n", "inf", pauses=True),
    Case("negative volume too large", b"-1e20\n-1e20\n", "-inf", pauses=True),
    Case("zero radius", b"0\n5\n", "0", pauses=True),
    Case("zero radius, negative height", b"0\n-1\n", "-0", pauses=True),
    Case("negative height", b"1\n-1\n", "-3.14159", pauses=True),
    Case("negative radius", b"-1\n1\n", "3.14159", pauses=True),
    # The line break after "2 3" is the first pause read; the second waits.
    Case("both answers on one line", b"2 3\n", "37.6991", pauses=True),
    # Lines ended as on Windows. There, CR LF is one line break, and the
    # second pause read waits; elsewhere the pause reads take the CR and LF.
    Case("lines ended with CR LF", b"2\r\n3\r\n", "37.6991", pauses=WINDOWS),
    # The radius stops at the comma, on which the height read then fails.
    Case("decimal comma", b"2,5\n", "0", pauses=False),
    Case("letters for the radius", b"kaksi\n3\n", "0", pauses=False),
    Case("letters for the height", b"2\nkolme\n", "0", pauses=False),
    # The pause reads take the blank and the letter after the height.
    Case("characters after the height", b"1 1 x\n", "3.14159", pauses=False),
    # Input that ends: no answer read leaves its quantity at zero.
    Case("nothing at all", b"", "0", pauses=False, closed=True),
    Case("only blanks and line breaks", b" \n\t\n", "0", pauses=False, closed=True),
    Case("ends after the radius digits", b"2", "0", pauses=False, closed=True),
    Case("ends after the height digits", b"2\n3", "37.6991", pauses=False, closed=True),
]


class PipeDialogue(unittest.TestCase):
    def test_cases(self):
        def check(case):
            with PipeSession() as run:
                run.send(case.typed)
                if case.closed:
                    run.close_input()
                run.expect(dialogue(case.volume))
                if case.pauses:
                    run.expect_pause()
                run.expect_end()

        check_each(self, CASES, check, lambda case: f"{case.name}: typed {case.typed!r}")

    def test_each_prompt_arrives_before_its_answer_is_read(self):
        # Each time, the program is seen to wait for input, having written
        # the prompt and nothing after it, before the answer is sent.
        with PipeSession() as run:
            run.expect(written(RADIUS_PROMPT))
            run.expect_waiting("the radius")
            run.send(b"2\n")
            run.expect(written(HEIGHT_PROMPT))
            run.expect_waiting("the height")
            run.send(b"3\n")
            run.expect(written(LABEL + "37.6991"))
            run.expect_pause()
            run.expect_end()

    def test_input_that_comes_slowly(self):
        # Input from another program may come in pieces, long apart, and end
        # long after the last one: the program waits for each, and for the
        # end of its input, as long as it takes.
        late = 3 * SETTLE
        cases = [
            ("each line long after the last", (b"2\n", b"3\n", b"\n"), "37.6991"),
            ("an answer cut in two", (b"2", b"\n3", b"\n\n"), "37.6991"),
            ("all at once, the end of input late", (b"2\n3\n\n",), "37.6991"),
            ("the end of input late, after the radius", (b"2\n",), "0"),
        ]

        def check(case):
            _, typed, volume = case
            outcome = run_to_end(*typed, pause=late)
            if outcome != (0, dialogue(volume), b""):
                raise differs("exit status, standard output and standard error",
                              (0, dialogue(volume), b""), outcome)

        check_each(self, cases, check, lambda case: f"{case[0]}: typed {case[1]!r}")


if __name__ == "__main__":
    unittest.main()
