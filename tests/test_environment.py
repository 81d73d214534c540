"""Nothing from outside the dialogue changes it: neither command-line
arguments nor the user's locale settings."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import PipeSession, dialogue

# (typed, volume): each would come out differently if the program took the
# decimal point, digit grouping or number format from the locale.
ANSWERS = [
    (b"2.5\n2\n", "39.2699"),
    (b"100\n1\n", "31415.9"),
    (b"2,5\n", "0"),
]


class Environment(unittest.TestCase):
    def assert_dialogue_unchanged(self, args=(), env=None):
        for typed, volume in ANSWERS:
            with self.subTest(args=args, typed=typed), PipeSession(args, env) as run:
                run.send(typed)
                run.close_input()
                self.assertEqual(run.finish(), (0, dialogue(volume), b""))

    def test_arguments_are_ignored(self):
        for args in (["--help"], ["-v"], ["3", "4"], [""]):
            self.assert_dialogue_unchanged(args=args)

    def test_locale_settings_are_ignored(self):
        # Finnish and German write numbers with a decimal comma and group
        # digits; the locales are built here so that they surely exist.
        locales = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, locales)
        for name in ("fi_FI", "de_DE"):
            built = subprocess.run(
                ["localedef", "-i", name, "-f", "UTF-8",
                 os.path.join(locales, name + ".UTF-8")],
                capture_output=True, timeout=120)
            self.assertEqual(built.returncode, 0, built.stderr)
        neutral = {key: value for key, value in os.environ.items()
                   if not key.startswith("LC_") and key not in ("LANG", "LANGUAGE")}
        for variable, value in (("LC_ALL", "fi_FI.UTF-8"), ("LC_NUMERIC", "de_DE.UTF-8"),
                                ("LANG", "de_DE.UTF-8")):
            env = {**neutral, "LOCPATH": locales, variable: value}
            self.assert_dialogue_unchanged(env=env)


if __name__ == "__main__":
    unittest.main()
