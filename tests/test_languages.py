"""The page in the reader's language: Finnish when the browser prefers it,
English otherwise, and a switch between the two, kept for the next visit.
The program's own output is the same in both."""

import os
import pathlib
import unittest

from browser import BROWSER, BrowserSession
from harness import HEIGHT_PROMPT, LABEL, RADIUS_PROMPT, at_line_end

SCREENSHOTS = pathlib.Path(os.environ["TYNNYRI_SCREENSHOTS"])

# WebKit's WebDriver can't set the languages a browser prefers before the
# page reads them; its MiniBrowser prefers English.
SETS_LANGUAGES = BROWSER != "webkit"


def page_preferring(languages):
    return BrowserSession(languages=languages if SETS_LANGUAGES else None)


class Languages(unittest.TestCase):
    def setUp(self):
        self.addCleanup(lambda: BrowserSession().forget())

    @unittest.skipUnless(SETS_LANGUAGES, "the browser's languages can't be set")
    def test_the_browsers_languages_choose_the_pages(self):
        for languages, expected in [(["fi-FI", "en-US"], "fi"),
                                    (["fi"], "fi"),
                                    (["sv-FI", "fi", "en"], "fi"),
                                    (["en-GB", "fi"], "en"),
                                    (["de-DE"], "en")]:
            with self.subTest(languages=languages):
                page = BrowserSession(languages=languages)
                page.expect(RADIUS_PROMPT)
                self.assertEqual(page.words()["language"], expected)

    @unittest.skipUnless(SETS_LANGUAGES, "the browser's languages can't be set")
    def test_every_text_is_in_both_languages_and_the_program_in_neither(self):
        page = BrowserSession(languages=["fi-FI", "fi"])
        page.expect(RADIUS_PROMPT)
        shown = {"fi": [page.words()], "en": []}

        def switch(language):
            page.click("#language")
            words = page.words()
            self.assertEqual(words["language"], language)
            shown[language].append(words)

        switch("en")
        page.tap("#console")  # back to typing
        page.type("2 3")
        page.expect(f"{LABEL}37.6991")
        page.screenshot(SCREENSHOTS / f"page-{BROWSER}-en.png")
        switch("fi")
        page.screenshot(SCREENSHOTS / f"page-{BROWSER}-fi.png")
        page.tap("#console")
        page.press("Enter")
        page.expect_end(f"{RADIUS_PROMPT}2 3\n"
                        f"{at_line_end(HEIGHT_PROMPT)}{LABEL}37.6991\n")
        shown["fi"].append(page.words())
        switch("en")
        page.click("#again")
        page.expect(RADIUS_PROMPT)
        page.press("Control+c")
        page.expect_end(f"{RADIUS_PROMPT}^C", status=None)
        shown["en"].append(page.words())
        switch("fi")

        # Running, ended and stopped, in each language: every text, name and
        # status there, none the same in both but the program's name.
        for finnish, english in zip(shown["fi"], shown["en"]):
            for part in ("texts", "labels"):
                self.assertEqual(finnish[part].keys(), english[part].keys())
                for name in english[part]:
                    self.assertTrue(english[part][name] and finnish[part][name], name)
                    self.assertNotEqual(finnish[part][name], english[part][name], name)
            for part in ("title", "status", "toggle"):
                self.assertTrue(english[part] and finnish[part], part)
                self.assertNotEqual(finnish[part], english[part], part)
            # Each part is marked with the language it is in.
            self.assertEqual((finnish["toggle"]["lang"], english["toggle"]["lang"]), ("en", "fi"))
        # The English page's introduction (web/src/texts.js) quotes the
        # program's words, marked as Finnish.
        quoted = [f"fi {text.strip().rstrip(':= ')}" for text in (RADIUS_PROMPT, HEIGHT_PROMPT, LABEL)]
        self.assertEqual(shown["en"][0]["finnishWords"], quoted,
                         "the English page's introduction, in web/src/texts.js, quotes the program's words")
        self.assertEqual(page.layout()["console"]["lang"], "fi")

    def test_the_switch_works_by_keyboard_and_is_kept(self):
        page = page_preferring(["en-US", "en"])
        page.expect(RADIUS_PROMPT)
        self.assertEqual(page.words()["language"], "en")
        page.press("Shift+Tab")  # from the field back to the switch
        self.assertEqual(page.layout()["focused"], "language")
        page.press("Enter")
        self.assertEqual(page.words()["language"], "fi")
        self.assertEqual(page.layout()["focused"], "language")
        page = page_preferring(["en-US", "en"])
        page.expect(RADIUS_PROMPT)
        self.assertEqual(page.words()["language"], "fi", "the choice kept")


if __name__ == "__main__":
    unittest.main()
