"""What only the web page does, as a person meets it in a browser: typing
edited before Enter, Ctrl-D and Ctrl-C, running the program again, what a
screen reader is told, a phone-sized window, and no request to anywhere."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from browser import BROWSER, NODE, ORIGIN, PAGE, BrowserSession, Sink, app_files
from harness import HEIGHT_PROMPT, LABEL, RADIUS_PROMPT, WAITING, at_line_end

SCREENSHOTS = pathlib.Path(os.environ["TYNNYRI_SCREENSHOTS"])
ROOT = pathlib.Path(__file__).parent.parent

# A WebAssembly module whose _start traps at once: (func (export "_start")
# unreachable).
TRAP = bytes([0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00,  # magic, version
              0x01, 0x04, 0x01, 0x60, 0x00, 0x00,  # type: () -> ()
              0x03, 0x02, 0x01, 0x00,  # function 0 of that type
              0x07, 0x0A, 0x01, 0x06, *b"_start", 0x00, 0x00,  # exported as _start
              0x0A, 0x05, 0x01, 0x03, 0x00, 0x00, 0x0B])  # body: unreachable


class Page(unittest.TestCase):
    def test_typing_is_edited_before_enter_sends_it(self):
        page = BrowserSession()
        page.expect(RADIUS_PROMPT)
        page.type("")  # an empty line: the number is still to come
        page.expect(f"{at_line_end(RADIUS_PROMPT)}\n")
        for key in ["x", "Control+u", "2", "9", "Backspace"]:
            page.press(key)
        page.expect(f"{at_line_end(RADIUS_PROMPT)}\n2")
        page.expect_waiting()
        page.press("Enter")
        page.expect(HEIGHT_PROMPT)
        page.paste("3\r")  # pasted, with its line break
        page.expect(f"{LABEL}37.6991")
        page.expect_waiting()
        page.type("")
        page.expect_end(f"{at_line_end(RADIUS_PROMPT)}\n"
                        "2\n"
                        f"{HEIGHT_PROMPT}3\n"
                        f"{LABEL}37.6991\n")

    def test_a_paste_longer_than_a_field_holds_is_sent_whole(self):
        # WebKit keeps no more than 524,288 characters in a text field: a
        # pasted line is sent without passing through the field.
        page = BrowserSession()
        page.expect(RADIUS_PROMPT)
        page.paste("0" * 600_000 + "2\n3\n")
        page.expect(f"{LABEL}37.6991")

    def test_ctrl_d_ends_the_input(self):
        # (answers typed, what the program then shows last, the screen when
        # Ctrl-D has ended the input and the program)
        for answers, waiting, screen in [
            ([], RADIUS_PROMPT,
             f"{RADIUS_PROMPT}{at_line_end(HEIGHT_PROMPT)}{LABEL}0"),
            (["2"], HEIGHT_PROMPT,
             f"{RADIUS_PROMPT}2\n"
             f"{at_line_end(HEIGHT_PROMPT)}{LABEL}0"),
            (["2", "3"], f"{LABEL}37.6991",
             f"{RADIUS_PROMPT}2\n"
             f"{HEIGHT_PROMPT}3\n"
             f"{LABEL}37.6991"),
        ]:
            with self.subTest(answers=answers):
                page = BrowserSession()
                page.expect(RADIUS_PROMPT)
                for answer in answers:
                    page.type(answer)
                page.expect(waiting)
                page.end_input()
                page.expect_end(screen)

    def test_ctrl_c_stops_the_program_and_it_runs_again(self):
        page = BrowserSession()
        page.expect(RADIUS_PROMPT)
        page.press("2")
        page.press("Control+c")
        page.expect_end(f"{RADIUS_PROMPT}2^C", status=None)
        self.assertEqual(page.layout()["focused"], "again")
        page.press("Enter")  # on the button, by keyboard alone
        page.expect(RADIUS_PROMPT)
        self.assertEqual(page.shown(), RADIUS_PROMPT)
        page.type("2 3")
        page.expect(f"{LABEL}37.6991")
        page.type("")
        page.expect_end(f"{RADIUS_PROMPT}2 3\n"
                        f"{at_line_end(HEIGHT_PROMPT)}{LABEL}37.6991\n")

    def test_ctrl_c_copies_what_is_selected_and_typing_goes_on(self):
        page = BrowserSession()
        page.expect(RADIUS_PROMPT)
        # Text selected in the field, as Shift+Home selects it, is copied.
        page.keys("2")
        page.expect(f"{RADIUS_PROMPT}2")
        page.select(0, 1)
        page.press("Control+c")
        page.expect_waiting()
        self.assertEqual(page.copies(), ["2"])
        page.press("Enter")
        page.expect(HEIGHT_PROMPT)
        # Text selected in the console with the mouse, which takes the
        # focus from the field, is copied; the answer typed next reaches the
        # program all the same.
        page.select_console()
        page.press("Control+c")
        page.expect_waiting()
        self.assertEqual(page.copies(), ["2", f"{RADIUS_PROMPT}2\n{HEIGHT_PROMPT}"])
        page.type("3")
        page.expect(f"{LABEL}37.6991")
        page.type("")
        page.expect_end(f"{RADIUS_PROMPT}2\n"
                        f"{HEIGHT_PROMPT}3\n"
                        f"{LABEL}37.6991\n")

    @unittest.skipIf(BROWSER == "webkit", "WebKitGTK's WebDriver types Meta+C as a plain c")
    def test_cmd_c_never_stops_the_program(self):
        # Cmd-C, as on a Mac, with nothing selected: it copies, if anything.
        page = BrowserSession()
        page.expect(RADIUS_PROMPT)
        page.press("Meta+c")
        page.expect_waiting()
        page.type("2")
        page.expect(HEIGHT_PROMPT)

    def test_the_field_is_large_enough_for_a_phone_not_to_zoom_in(self):
        # Safari on iOS zooms in on a field whose font is under 16px.
        page = BrowserSession()
        page.expect(RADIUS_PROMPT)
        size = page.layout()["fieldFontSize"]
        self.assertGreaterEqual(float(size.removesuffix("px")), 16, size)

    def test_a_program_that_fails_says_so(self):
        # Pages built around a module that traps at once, and around bytes
        # that are no module at all, which no browser can compile.
        cases = {
            "trap": (TRAP, {"en": "The program stopped with an error.",
                            "fi": "Ohjelma pysähtyi virheeseen."}),
            "garbage": (b"tynnyri\n", {"en": "This browser can't run the program: ",
                                          "fi": "Tämä selain ei pysty ajamaan ohjelmaa: "}),
        }
        folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, folder)
        icon = ROOT / "packaging" / "icon" / "tynnyri.svg"
        for name, (module, said) in cases.items():
            with self.subTest(name):
                (folder / f"{name}.wasm").write_bytes(module)
                subprocess.run([*NODE, ROOT / "web" / "build.mjs", folder / f"{name}.wasm", icon, icon,
                                folder / f"{name}.html"], check=True, capture_output=True)
                page = BrowserSession(page=folder / f"{name}.html")
                page.expect_end("", status="error")
                words = page.words()
                self.assertTrue(words["status"].startswith(said[words["language"]]), words["status"])
                self.assertEqual(page.layout()["focused"], "again")

    def test_a_screen_reader_reads_the_dialogue(self):
        # The console is a log, whose new text a screen reader reads out, in
        # Finnish on an English page; the field is named by its prompt.
        page = BrowserSession()
        page.expect(RADIUS_PROMPT)
        page.type("2")
        page.expect(HEIGHT_PROMPT)
        layout = page.layout()
        self.assertEqual(layout["language"], "en")
        self.assertEqual(layout["console"],
                         {"lang": "fi", "role": "log", "text": f"{RADIUS_PROMPT}2\n{HEIGHT_PROMPT}"})
        self.assertEqual((layout["focused"], layout["field"]["aria-label"]),
                         ("line", HEIGHT_PROMPT.strip()))

    def test_a_phone_sized_window(self):
        page = BrowserSession(width=360, height=640)
        page.expect(RADIUS_PROMPT)
        page.type("100")
        page.expect(HEIGHT_PROMPT)
        page.type("-100")
        page.expect(f"{LABEL}-3.14159e+06")
        layout = page.layout()
        self.assertLessEqual(layout["scrollWidth"], layout["clientWidth"], "scrolls sideways")
        page.screenshot(SCREENSHOTS / f"page-{BROWSER}-{ORIGIN}-phone.png")
        page.type("")
        page.expect_end(f"{RADIUS_PROMPT}100\n"
                        f"{HEIGHT_PROMPT}-100\n"
                        f"{LABEL}-3.14159e+06\n")

    def test_nothing_is_requested_but_the_page(self):
        page = BrowserSession()
        page.expect(RADIUS_PROMPT)
        page.type("1")
        page.type("1")
        page.expect(f"{LABEL}3.14159")
        page.screenshot(SCREENSHOTS / f"page-{BROWSER}-{ORIGIN}.png")
        page.type("")
        page.expect_end(f"{RADIUS_PROMPT}1\n"
                        f"{HEIGHT_PROMPT}1\n"
                        f"{LABEL}3.14159\n")
        # On a host, the app's own files, from the page's own folder.
        own = ([] if ORIGIN == "file" else
               [urllib.parse.urljoin(page.url, name) for name in app_files(PAGE.parent)])
        self.assertEqual([url for url in page.requests()
                          if url != page.url and not url.startswith("data:") and url not in own], [])
        # The page's security policy refused nothing of its own: its script
        # ran, and its style is applied.
        layout = page.layout()
        self.assertEqual(layout["violations"], [])
        self.assertEqual(layout["consoleBackground"], "rgb(0, 0, 0)")

    def test_a_script_in_the_page_reaches_nowhere(self):
        sink = Sink()
        self.addCleanup(sink.server_close)
        self.addCleanup(sink.shutdown)
        page = BrowserSession()
        page.expect(RADIUS_PROMPT)
        outcome = page.reach_out(sink.url)
        self.assertEqual(outcome, {"fetch": "refused", "image": "refused"})
        time.sleep(WAITING)  # for a request that got out to arrive
        self.assertEqual(sink.requests, [])
        refused = {violation.split()[0] for violation in page.layout()["violations"]}
        self.assertEqual(refused, {"connect-src", "img-src", "form-action"})
        # and the program runs on
        page.type("2 3")
        page.expect(f"{LABEL}37.6991")


if __name__ == "__main__":
    unittest.main()
