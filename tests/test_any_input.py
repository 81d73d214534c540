"""Whatever it is given, the program writes its dialogue with one number,
writes nothing to standard error, and ends at once with status 0 when its
input ends. The inputs are generated from a new seed on each run; a failure
names the seed, and TYNNYRI_SEED=<seed> replays the same inputs."""

import itertools
import os
import random
import re
import unittest

from harness import check_each, dialogue, differs
from pipes import run_to_end

INPUTS = 300

SIGNS = [b"", b"+", b"-"]
BLANKS = [b" ", b"\t", b"\n", b"\r", b"\r\n", b"\v", b"\f"]
# Bytes and words that are no part of a number in the classic locale.
ODD = [b"\0", b"\xff", b"x", b"inf", b"nan", b"0x1p4", b"1'000", b"\xc3\xa4"]


def digits(rng):
    if rng.random() < 0.1:  # thousands of them
        return rng.choice([b"9" * rng.randrange(1000, 5000), b"0" * 3000 + b"1"])
    return rng.choice([b"", b"0", b"2", b"5", b"7", b"39", b"314", b"1000"])


def near_number(rng):
    """A sign, digits, a point or a comma, digits and an exponent, any of
    which may be missing."""
    exponent = rng.choice([b"e", b"E"]) + rng.choice(SIGNS) + digits(rng)
    return b"".join([rng.choice(SIGNS), digits(rng), rng.choice([b"", b".", b".", b","]),
                     digits(rng), rng.choice([b"", exponent])])


def blanks(rng):
    return b"".join(rng.choices(BLANKS, k=rng.randrange(4)))


def odd(rng):
    noise = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 20)))
    return rng.choice([*ODD, noise])


def generate(rng):
    """Blanks, then up to five pieces, mostly near-numbers, each followed by
    blanks."""
    pieces = rng.choices([near_number, odd], weights=[4, 1], k=rng.randrange(6))
    return blanks(rng) + b"".join(piece(rng) + blanks(rng) for piece in pieces)


def readable(data):
    """data as a Python expression, with long runs of one byte as repeats."""
    pieces, literal = [], b""
    for byte, run in itertools.groupby(data):
        count = len(list(run))
        if count < 10:
            literal += bytes([byte]) * count
            continue
        if literal:
            pieces.append(repr(literal))
            literal = b""
        pieces.append(f"{bytes([byte])!r} * {count}")
    if literal or not pieces:
        pieces.append(repr(literal))
    return " + ".join(pieces)


# One number, finite or infinite, and nothing else; that it is in the
# output stream's default format is checked by formatting it again.
NUMBER = re.compile(r"\A-?(inf|[0-9]+(\.[0-9]*[1-9])?(e[+-][0-9]{2,})?)\Z")


class AnyInput(unittest.TestCase):
    def test_generated_inputs(self):
        seed = int(os.environ.get("TYNNYRI_SEED") or random.randrange(2**32))
        rng = random.Random(seed)
        prefix = dialogue("")

        def check(data):
            status, output, errors = run_to_end(data)
            if errors or status:
                failure = differs("exit status and standard error", (0, b""), (status, errors))
                failure.args = (f"{failure}\n  standard output {output!r}",)
                raise failure
            number = output[len(prefix):].decode("ascii", "replace")
            if output[:len(prefix)] != prefix or not NUMBER.match(number):
                raise differs("the dialogue with one number", prefix + b"<number>", output)
            if "%.6g" % float(number) != number:
                raise differs("the number in the default format", "%.6g" % float(number), number)

        check_each(self, [generate(rng) for _ in range(INPUTS)], check,
                   lambda data: f"seed {seed}, typed {readable(data)}")


if __name__ == "__main__":
    unittest.main()
