"""The commands a README gives, each with what its README says of it: a
comment beside it, `<!-- run by WHO -->` or `<!-- not run: WHY -->`.

    python3 tests/readme.py README WHO

prints, one a line, the commands of README that are marked as run by WHO
(for example .ci/run, which runs those it prints).

A README's commands are the lines of its code blocks, but a session's
(`$ tynnyri`), and the commands named in its text. The comment goes on the
line before a code block, or in the paragraph or the table row that names
the command, and holds for every command there."""

import re
import sys

MARK = re.compile(r"<!-- (?:run by (\S+)|not run: (.+?)) -->", re.S)
INLINE = re.compile(r"`((?:sudo|tar|msiexec|Get-FileHash|sha256sum) [^`]+|\S+/bin/tynnyri)`")


def units(text):
    """Each part of a README that one comment marks: a code block with the
    line before it, a table row, or a paragraph."""
    chunks, lines, fenced = [], [], False
    for line in text.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        if line.strip() or fenced:
            lines.append(line)
        elif lines:
            chunks.append(lines)
            lines = []
    chunks.append(lines)
    found = []
    for chunk in chunks:
        if chunk and chunk[0].startswith("|"):
            found += chunk
        elif chunk:
            found.append("\n".join(chunk) + "\n")
    return found


def commands(text):
    """[(command, who runs it or None, why not or None, unit)] for each
    command of a README's text, in order. A unit with commands has exactly
    one mark (ValueError if not); one without has none."""
    found = []
    for unit in units(text):
        block = re.search(r"^```\n(.*?)^```$", unit, re.M | re.S)
        if block and block[1].startswith("$ "):
            listed = []
        elif block:
            listed = block[1].splitlines()
        else:
            listed = INLINE.findall(MARK.sub("", unit))
        marks = MARK.findall(unit)
        if listed and len(marks) != 1:
            raise ValueError(f"{len(marks)} marks, not one, beside {listed}")
        if marks and not listed:
            raise ValueError(f"a mark beside no command: {unit!r}")
        for command in listed:
            who, why = marks[0]
            found.append((command, who or None, " ".join(why.split()) or None, unit))
    return found


if __name__ == "__main__":
    readme, who = sys.argv[1:]
    with open(readme, encoding="utf-8") as file:
        for command, runner, _, _ in commands(file.read()):
            if runner == who:
                print(command)
