"""The dialogue on a real terminal, as a person sees it: each prompt before
its answer, the answers echoed by the terminal, and the pause for Enter.
Each test compares what a terminal shows, not the bytes that draw it, so
the same sessions hold for the Windows build under Wine's console."""

import unittest

from browser import BROWSER, BrowserSession
from harness import HEIGHT_PROMPT, LABEL, RADIUS_PROMPT, WINDOWS, at_line_end
from terminal import TerminalSession

# The same sessions hold on a pseudo-terminal and in the web page's
# console, when a browser is named.
Session = BrowserSession if BROWSER else TerminalSession


class TerminalDialogue(unittest.TestCase):
    def setUp(self):
        self.term = Session()
        self.addCleanup(self.term.close)

    def test_a_whole_session(self):
        self.term.expect(RADIUS_PROMPT)
        self.term.expect_waiting()
        self.term.type("2")
        self.term.expect(HEIGHT_PROMPT)
        self.term.expect_waiting()
        self.term.type("3")
        self.term.expect(f"{LABEL}37.6991")
        self.term.expect_waiting()
        self.term.type("")
        self.term.expect_end(f"{RADIUS_PROMPT}2\n"
                             f"{HEIGHT_PROMPT}3\n"
                             f"{LABEL}37.6991\n")

    def test_both_answers_on_one_line(self):
        self.term.expect(RADIUS_PROMPT)
        self.term.type("2 3")
        self.term.expect(f"{LABEL}37.6991")
        self.term.expect_waiting()
        self.term.type("")
        self.term.expect_end(f"{RADIUS_PROMPT}2 3\n"
                             f"{at_line_end(HEIGHT_PROMPT)}"
                             f"{LABEL}37.6991\n")

    def test_a_decimal_comma_ends_the_run_without_the_pause(self):
        self.term.expect(RADIUS_PROMPT)
        self.term.type("2,5")
        self.term.expect_end(f"{RADIUS_PROMPT}2,5\n"
                             f"{at_line_end(HEIGHT_PROMPT)}"
                             f"{LABEL}0")

    # A Windows console ends the input with Ctrl-Z and Enter; Wine's console
    # on a terminal leaves Ctrl-Z to the terminal, which stops the program.
    @unittest.skipIf(WINDOWS, "Wine's console can't end the input")
    def test_end_of_input_at_the_first_prompt(self):
        self.term.expect(RADIUS_PROMPT)
        self.term.end_input()
        self.term.expect_end(f"{RADIUS_PROMPT}{at_line_end(HEIGHT_PROMPT)}"
                             f"{LABEL}0")


if __name__ == "__main__":
    unittest.main()
