"""The commands a README gives, each with what its README says of it: a
comment beside it, `<!-- run by WHO -->` or `<!-- not run: WHY -->`.

    python3 tests/readme.py README WHO

prints, one a line, the commands of README that are marked as run by WHO
(for example .ci/run, which runs those it prints).

A README's commands are, with no list of programs to go by:
- each line of a code block, whatever language it is tagged with, but
  blank lines and `#` comments; in a block that shows a session, each line
  that begins with `$ `, without it;
- each span of code in the text that holds a blank (a program and its
  arguments, `man tynnyri`), or is the path of a program in a `bin/` or
  `build/` folder, or `./NAME`; but not the program's own words, as the
  README's session shows them (`Anna sade:`). Any other span of one word
  is a name: of the program, a file, a folder (`build/`) or a setting.

The comment goes on the line before a code block, or in the paragraph or the
table row that names the command, and holds for every command there."""

import collections
import re
import sys

MARK = re.compile(r"<!-- (?:run by (\S+)|not run: (.+?)) -->", re.S)
SPAN = re.compile(r"`([^`\n]+)`")
PROGRAM_PATH = re.compile(r"(?:\./|build/|\S*/bin/)[^/\s]+")
BLOCK = re.compile(r"^```[^\n]*\n(.*?)^```$", re.M | re.S)

Command = collections.namedtuple("Command", "text who why unit session")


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


def in_block(block):
    """The commands of a code block, and whether it shows a session."""
    lines = block.splitlines()
    session = [line[2:] for line in lines if line.startswith("$ ")]
    if session:
        return session, True
    return [line for line in lines if line.strip() and not line.lstrip().startswith("#")], False


def in_text(unit, sessions):
    """The commands named in a paragraph's or a table row's spans of code."""
    return [span for span in SPAN.findall(MARK.sub("", unit))
            if (" " in span.strip() or PROGRAM_PATH.fullmatch(span))
            and not any(span.strip() in session for session in sessions)]


def commands(text):
    """[Command(text, who runs it or None, why not or None, unit, whether
    it is a session's)] for each command of a README's text, in order. A
    unit with commands has exactly one mark (ValueError if not); one
    without has none."""
    sessions = [block for block in BLOCK.findall(text) if in_block(block)[1]]
    found = []
    for unit in units(text):
        block = BLOCK.search(unit)
        listed, session = in_block(block[1]) if block else ([], False)
        listed += in_text(BLOCK.sub("", unit), sessions)
        marks = MARK.findall(unit)
        if listed and len(marks) != 1:
            raise ValueError(f"{len(marks)} marks, not one, beside {listed}")
        if marks and not listed:
            raise ValueError(f"a mark beside no command: {unit!r}")
        for command in listed:
            who, why = marks[0]
            found.append(Command(command, who or None, " ".join(why.split()) or None, unit, session))
    return found


if __name__ == "__main__":
    readme, who = sys.argv[1:]
    with open(readme, encoding="utf-8") as file:
        for command in commands(file.read()):
            if command.who == who:
                print(command.text)
