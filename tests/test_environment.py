"""Nothing from outside the dialogue changes it: neither command-line
arguments nor the user's locale settings."""

import os
import subprocess
import unittest

from harness import check_each, dialogue
from pipes import PipeSession

# (typed, volume): each would come out differently if the program took the
# decimal point, digit grouping or number format from the locale.
ANSWERS = [
    (b"2.5\n2\n", "39.2699"),
    (b"100\n1\n", "31415.9"),
    (b"2,5\n", "0"),
]

# Finnish and German write numbers with a decimal comma and group digits.
# They are built once into the build tree, so that they surely exist.
LOCALES = os.environ["TYNNYRI_LOCALES"]
BUILT = ("fi_FI", "de_DE")


def build_locales():
    os.makedirs(LOCALES, exist_ok=True)
    for name in BUILT:
        target = os.path.join(LOCALES, name + ".UTF-8")
        if not os.path.exists(os.path.join(target, "LC_NUMERIC")):
            built = subprocess.run(["localedef", "-i", name, "-f", "UTF-8", target],
                                   capture_output=True, timeout=120)
            if built.returncode != 0:
                raise AssertionError(f"localedef {name}: {built.stderr.decode(errors='replace')}")


class Environment(unittest.TestCase):
    def assert_dialogue_unchanged(self, settings):
        """settings: (what the case is called, arguments, environment)."""
        cases = [(name, args, env, typed, volume)
                 for name, args, env in settings for typed, volume in ANSWERS]

        def check(case):
            _, args, env, typed, volume = case
            with PipeSession(args, env) as run:
                run.send(typed)
                run.close_input()
                run.expect(dialogue(volume))
                run.expect_end()

        check_each(self, cases, check, lambda case: f"{case[0]}, typed {case[3]!r}")

    def test_arguments_are_ignored(self):
        self.assert_dialogue_unchanged(
            [(f"arguments {args}", args, None) for args in (["--help"], ["-v"], ["3", "4"], [""])])

    def test_locale_settings_are_ignored(self):
        build_locales()
        neutral = {key: value for key, value in os.environ.items()
                   if not key.startswith("LC_") and key not in ("LANG", "LANGUAGE")}
        self.assert_dialogue_unchanged(
            [(f"{variable}={value}", (), {**neutral, "LOCPATH": LOCALES, variable: value})
             for variable, value in (("LC_ALL", "fi_FI.UTF-8"), ("LC_NUMERIC", "de_DE.UTF-8"),
                                     ("LANG", "de_DE.UTF-8"))])


if __name__ == "__main__":
    unittest.main()
