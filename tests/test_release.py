"""Where a release goes: scripts/place-release moves it into a folder that
is new, empty, or holds an earlier release, and replaces that release's
files alone; it touches nothing else there, and refuses a folder whose own
files it would have to delete or overwrite."""

import hashlib
import pathlib
import subprocess
import tempfile
import unittest

PLACE = pathlib.Path(__file__).parent.parent / "scripts" / "place-release"


def release(folder, files):
    """A release of files (name: content) in folder, as scripts/release
    writes one: each with its .sha256, and SHA256SUMS over them all."""
    folder.mkdir(parents=True, exist_ok=True)
    sums = []
    for name, content in files.items():
        (folder / name).write_bytes(content)
        line = f"{hashlib.sha256(content).hexdigest()}  {name}\n"
        (folder / f"{name}.sha256").write_text(line)
        sums.append(line)
    (folder / "SHA256SUMS").write_text("".join(sums))


def contents(folder):
    return {path.name: path.read_bytes() for path in folder.iterdir()} if folder.exists() else {}


NEW = {"tynnyri-1.0.1-Linux-x86_64.tar.gz": b"new", "tynnyri-1.0.1.tar.gz": b"source"}
OLD = {"tynnyri-1.0.0-Linux-x86_64.tar.gz": b"old", "glibc_2.36-9.dsc": b"old source"}
FOREIGN = {"notes.tar.gz": b"the user's", "old.dsc": b"the user's too"}


class PlaceRelease(unittest.TestCase):
    def place(self, before):
        """Places the new release into a folder that holds before (a
        function that fills it); returns the run, the folder's contents
        before and after, and the new release's."""
        work = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(subprocess.run, ["rm", "-rf", str(work)])
        staged, folder = work / "staged", work / "My Downloads"
        release(staged, NEW)
        new = contents(staged)
        before(folder)
        was = contents(folder)
        run = subprocess.run([PLACE, staged, folder], capture_output=True, text=True)
        return run, was, contents(folder), new

    def test_placed_beside_what_is_not_a_release(self):
        def earlier_and_foreign(folder):
            release(folder, OLD)
            for name, content in FOREIGN.items():
                (folder / name).write_bytes(content)

        for name, before in (("a new folder", lambda folder: None),
                             ("an empty folder", lambda folder: folder.mkdir()),
                             ("an earlier release beside foreign files", earlier_and_foreign)):
            with self.subTest(name):
                run, was, now, new = self.place(before)
                self.assertEqual(run.returncode, 0, run.stderr)
                kept = {name: content for name, content in was.items() if name in FOREIGN}
                self.assertEqual(now, {**kept, **new})

    def test_refused_where_it_would_delete_or_overwrite_a_file_of_the_users(self):
        def foreign(folder):
            folder.mkdir()
            for name, content in FOREIGN.items():
                (folder / name).write_bytes(content)

        def same_name(folder):
            release(folder, OLD)
            (folder / "tynnyri-1.0.1.tar.gz").write_bytes(b"the user's own")

        def leads_out(folder):
            release(folder, OLD)
            with open(folder / "SHA256SUMS", "a", encoding="ascii") as sums:
                sums.write(f"{'0' * 64}  ../notes.tar.gz\n")

        for name, before in (("foreign files and no earlier release", foreign),
                             ("a foreign file with a new file's name", same_name),
                             ("an earlier release that names a file outside", leads_out)):
            with self.subTest(name):
                run, was, now, _ = self.place(before)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn("No release into", run.stderr)
                self.assertEqual(now, was)


if __name__ == "__main__":
    unittest.main()
