"""The dialogue on a real terminal, as a person sees it: each prompt before
its answer, the answers echoed by the terminal, and the pause for Enter."""

import io
import unittest

import pexpect

from harness import COMMAND, PROMPT, WAITING


class TerminalDialogue(unittest.TestCase):
    def setUp(self):
        self.screen = io.StringIO()
        self.child = pexpect.spawn(COMMAND[0], COMMAND[1:], encoding="ascii",
                                   timeout=PROMPT, dimensions=(24, 80))
        self.child.logfile_read = self.screen
        self.addCleanup(self.child.close, force=True)

    def assert_waiting(self):
        """The program shows nothing more and keeps running."""
        self.assertEqual(self.child.expect([pexpect.TIMEOUT, pexpect.EOF],
                                           timeout=WAITING), 0,
                         "ended without waiting for Enter")
        self.assertEqual(self.child.before, "")

    def assert_ended(self, screen):
        self.child.expect(pexpect.EOF)
        self.child.close()
        self.assertEqual(self.child.exitstatus, 0)
        self.assertEqual(self.screen.getvalue(), screen)

    def test_a_whole_session(self):
        self.child.expect_exact(" Anna sade:  ")
        self.assert_waiting()
        self.child.sendline("2")
        self.child.expect_exact(" Anna korkeus:  ")
        self.assert_waiting()
        self.child.sendline("3")
        self.child.expect_exact(" Tynnyrin tilavuus = 37.6991")
        self.assert_waiting()
        self.child.sendline("")
        self.assert_ended(" Anna sade:  2\r\n"
                          " Anna korkeus:  3\r\n"
                          "\r\n"
                          " Tynnyrin tilavuus = 37.6991\r\n")

    def test_both_answers_on_one_line(self):
        self.child.expect_exact(" Anna sade:  ")
        self.child.sendline("2 3")
        self.child.expect_exact(" Tynnyrin tilavuus = 37.6991")
        self.assert_waiting()
        self.child.sendline("")
        self.assert_ended(" Anna sade:  2 3\r\n"
                          " Anna korkeus:  \r\n"
                          " Tynnyrin tilavuus = 37.6991\r\n")

    def test_a_decimal_comma_ends_the_run_without_the_pause(self):
        self.child.expect_exact(" Anna sade:  ")
        self.child.sendline("2,5")
        self.assert_ended(" Anna sade:  2,5\r\n"
                          " Anna korkeus:  \r\n"
                          " Tynnyrin tilavuus = 0")

    def test_end_of_input_at_the_first_prompt(self):
        self.child.expect_exact(" Anna sade:  ")
        self.child.sendeof()
        self.assert_ended(" Anna sade:  "
                          " Anna korkeus:  \r\n"
                          " Tynnyrin tilavuus = 0")


if __name__ == "__main__":
    unittest.main()
