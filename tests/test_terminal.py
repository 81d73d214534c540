"""The dialogue on a real terminal, as a person sees it: each prompt before
its answer, the answers echoed by the terminal, and the pause for Enter.
Each test compares what a terminal shows, not the bytes that draw it, so
the same sessions hold for the Windows build under Wine's console."""

import unittest

from browser import BROWSER, BrowserSession
from harness import WINDOWS
from terminal import TerminalSession

# The same sessions hold on a pseudo-terminal and in the web page's
# console, when a browser is named.
Session = BrowserSession if BROWSER else TerminalSession


class TerminalDialogue(unittest.TestCase):
    def setUp(self):
        self.term = Session()
        self.addCleanup(self.term.close)

    def test_a_whole_session(self):
        self.term.expect(" Anna sade:  ")
        self.term.expect_waiting()
        self.term.type("2")
        self.term.expect(" Anna korkeus:  ")
        self.term.expect_waiting()
        self.term.type("3")
        self.term.expect(" Tynnyrin tilavuus = 37.6991")
        self.term.expect_waiting()
        self.term.type("")
        self.term.expect_end(" Anna sade:  2\n"
                             " Anna korkeus:  3\n"
                             "\n"
                             " Tynnyrin tilavuus = 37.6991\n")

    def test_both_answers_on_one_line(self):
        self.term.expect(" Anna sade:  ")
        self.term.type("2 3")
        self.term.expect(" Tynnyrin tilavuus = 37.6991")
        self.term.expect_waiting()
        self.term.type("")
        self.term.expect_end(" Anna sade:  2 3\n"
                             " Anna korkeus:\n"
                             " Tynnyrin tilavuus = 37.6991\n")

    def test_a_decimal_comma_ends_the_run_without_the_pause(self):
        self.term.expect(" Anna sade:  ")
        self.term.type("2,5")
        self.term.expect_end(" Anna sade:  2,5\n"
                             " Anna korkeus:\n"
                             " Tynnyrin tilavuus = 0")

    # A Windows console ends the input with Ctrl-Z and Enter; Wine's console
    # on a terminal leaves Ctrl-Z to the terminal, which stops the program.
    @unittest.skipIf(WINDOWS, "Wine's console can't end the input")
    def test_end_of_input_at_the_first_prompt(self):
        self.term.expect(" Anna sade:  ")
        self.term.end_input()
        self.term.expect_end(" Anna sade:   Anna korkeus:\n"
                             " Tynnyrin tilavuus = 0")


if __name__ == "__main__":
    unittest.main()
