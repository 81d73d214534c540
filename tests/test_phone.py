"""The page as a phone or tablet types into it: on-screen keyboards compose
words, commit text with no key event, replace a word, paste, and dictate
(which arrives as one of those); a tap opens the keyboard, and touch
controls do what Ctrl-D and Ctrl-C do. Chromium emulates a phone, with touch;
where another engine can't be driven to type some way, that way is
skipped there, saying so."""

import os
import pathlib
import unittest

from browser import BROWSER, BrowserSession
from harness import HEIGHT_PROMPT, LABEL, RADIUS_PROMPT, at_line_end

SCREENSHOTS = pathlib.Path(os.environ["TYNNYRI_SCREENSHOTS"])


def keys(page, text):
    page.keys(text)


def committed(page, text):
    page.commit(text)


def composed(page, text):
    # The word grows a character a step, as it is composed.
    page.compose([text[:end] for end in range(1, len(text) + 1)], text)


def composed_with_backspace(page, text):
    # A wrong last character, erased with Backspace inside the composition.
    page.compose([text[:end] for end in range(1, len(text) + 1)] + [text + "9", text], text)


def replaced(page, text):
    # A word typed wrong, then replaced whole, as a keyboard's suggestion or
    # its correction replaces it.
    page.commit("x" + text[::-1])
    page.select(0, len(text) + 1)
    page.commit(text)


def pasted(page, text):
    page.paste(text)


# Each way of typing, and whether it needs the engine to compose text.
WAYS = [
    ("keys", keys, False),
    ("text committed with no key event", committed, False),
    ("a word replaced", replaced, False),
    ("paste", pasted, False),
    ("composition", composed, True),
    ("composition with Backspace", composed_with_backspace, True),
]
COMPOSES = BROWSER == "chromium"

WHOLE_SESSION = (f"{RADIUS_PROMPT}2.5\n"
                 f"{HEIGHT_PROMPT}-12\n"
                 f"{LABEL}-235.619\n")


def phone():
    return BrowserSession(width=390, height=844, phone=True)


class PhoneTyping(unittest.TestCase):
    def test_every_way_of_typing_reaches_the_program_exactly(self):
        for name, way, composes in WAYS:
            with self.subTest(name):
                if composes and not COMPOSES:
                    self.skipTest(f"{BROWSER} can't be driven to compose text")
                page = phone()
                page.expect(RADIUS_PROMPT)
                way(page, "2.5")
                page.expect(f"{RADIUS_PROMPT}2.5")
                page.press("Enter")
                page.expect(HEIGHT_PROMPT)
                way(page, "-12")
                page.press("Enter")
                page.expect(f"{LABEL}-235.619")
                page.expect_waiting()
                page.press("Enter")
                page.expect_end(WHOLE_SESSION)

    def test_pasted_lines_are_sent_as_typed(self):
        # Each line is sent and shown at once, as typed ahead on a terminal.
        page = phone()
        page.expect(RADIUS_PROMPT)
        page.paste("2.5\r\n-12\n")
        page.expect(f"{LABEL}-235.619")
        page.expect_waiting()
        page.press("Enter")
        page.expect_end(f"{RADIUS_PROMPT}2.5\n"
                        "-12\n"
                        f"{at_line_end(HEIGHT_PROMPT)}{LABEL}-235.619\n")


class PhoneManners(unittest.TestCase):
    def test_a_tap_on_the_console_opens_the_keyboard(self):
        page = phone()
        page.expect(RADIUS_PROMPT)
        page.tap("h1")  # away from the console: the keyboard closes
        # WebKit's driver taps with a mouse, whose click anywhere on the page
        # keeps the field's focus, as at a terminal's prompt.
        if BROWSER != "webkit":
            self.assertNotEqual(page.layout()["focused"], "line")
        page.tap("#console")
        self.assertEqual(page.layout()["focused"], "line")

    def test_the_keyboard_types_text_and_sends(self):
        # A send key, no capitals, corrections or spelling marks, and the
        # keyboard's own layout: a numeric keypad would type a decimal comma.
        page = phone()
        page.expect(RADIUS_PROMPT)
        field = page.layout()["field"]
        self.assertEqual(field, {
            "aria-label": RADIUS_PROMPT.strip(),
            "enterkeyhint": "send",
            "autocapitalize": "off",
            "autocomplete": "off",
            "autocorrect": "off",
            "spellcheck": "false",
            "inputmode": None,
        })

    def test_touch_controls_end_the_input_and_stop_the_program(self):
        # (what is typed, the controls tapped, the screen then, the exit
        # status): as Ctrl-D, ending the input sends a line typed so far, and
        # a second tap ends the input.
        for typed, taps, screen, status in [
            ("", ["#end-input"], f"{RADIUS_PROMPT}{at_line_end(HEIGHT_PROMPT)}{LABEL}0", 0),
            ("2", ["#end-input", "#end-input"],
             f"{RADIUS_PROMPT}2{at_line_end(HEIGHT_PROMPT)}{LABEL}0", 0),
            ("2", ["#stop"], f"{RADIUS_PROMPT}2^C", None),
        ]:
            with self.subTest(typed=typed, taps=taps):
                page = phone()
                page.expect(RADIUS_PROMPT)
                controls = page.layout()["controls"]
                self.assertEqual([(c["id"], c["visible"]) for c in controls],
                                 [("end-input", True), ("stop", True)])
                if typed:
                    page.commit(typed)
                for control in taps:
                    page.tap(control)
                page.expect_end(screen, status=status)
                self.assertFalse(any(c["visible"] for c in page.layout()["controls"]))

    def test_nothing_scrolls_sideways(self):
        page = phone()
        page.expect(RADIUS_PROMPT)
        page.commit("123456789012345678901234567890123456789012345678901234567890")
        layout = page.layout()
        self.assertLessEqual(layout["scrollWidth"], layout["clientWidth"], "scrolls sideways")
        page.screenshot(SCREENSHOTS / f"phone-{BROWSER}.png")


if __name__ == "__main__":
    unittest.main()
