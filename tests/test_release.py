"""Where a release goes: scripts/place-release moves it into a folder that
is new, empty, or holds an earlier release, and replaces that release's
files alone, each as the release wrote it; it touches nothing else there,
and refuses, naming the file, a folder whose own files it would have to
delete or overwrite."""

import hashlib
import json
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


def bill(source, version):
    """A package's bill of materials, naming the Debian source package of a
    library linked into it, as scripts/fetch-sources reads it."""
    return json.dumps({"components": [{
        "name": "libc6-dev", "licenses": [{"expression": "LGPL-2.1-or-later"}],
        "pedigree": {"ancestors": [{"purl": f"pkg:deb/debian/{source}@{version}?arch=source"}]},
    }]}).encode()


NEW = {"tynnyri-1.0.1-Linux-x86_64.tar.gz": b"new",
       "tynnyri-1.0.1-Linux-x86_64.tar.gz.cdx.json": bill("glibc", "2.36-9%2Bdeb12u4"),
       "tynnyri-1.0.1.tar.gz": b"source",
       "glibc_2.36-9+deb12u4.dsc": b"new source", "glibc_2.36.orig.tar.xz": b"upstream"}
OLD = {"tynnyri-1.0.0-Linux-x86_64.tar.gz": b"old",
       "tynnyri-1.0.0-Linux-x86_64.tar.gz.cdx.json": bill("glibc", "2.36-9"),
       "tynnyri-1.0.0.tar.gz": b"old source",
       "glibc_2.36-9.dsc": b"old glibc source", "glibc_2.36.orig.tar.xz": b"upstream"}
FOREIGN = {"notes.tar.gz": b"the user's", "old.dsc": b"the user's too"}
# Another project's download: an image and the SHA256SUMS that lists it.
ISO = {"debian-12.iso": b"an installer image"}


class PlaceRelease(unittest.TestCase):
    def place(self, before, check=False):
        """Places the new release into a folder that holds before (a
        function that fills it), or with check, asks whether it may;
        returns the run, the folder's contents before and after, and the
        new release's."""
        work = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(subprocess.run, ["rm", "-rf", str(work)])
        staged, folder = work / "staged", work / "My Downloads"
        release(staged, NEW)
        new = contents(staged)
        before(folder)
        was = contents(folder)
        run = subprocess.run([PLACE, "--check" if check else staged, folder],
                             capture_output=True, text=True)
        return run, was, contents(folder), new

    def test_placed_beside_what_is_not_a_release(self):
        def earlier_and_foreign(folder):
            release(folder, OLD)
            for name, content in FOREIGN.items():
                (folder / name).write_bytes(content)

        for name, before in (("a new folder", lambda folder: None),
                             ("an empty folder", lambda folder: folder.mkdir()),
                             ("an earlier release beside foreign files", earlier_and_foreign),
                             ("the same release again", lambda folder: release(folder, NEW))):
            with self.subTest(name):
                run, was, _, _ = self.place(before, check=True)
                self.assertEqual(run.returncode, 0, run.stderr)
                run, was, now, new = self.place(before)
                self.assertEqual(run.returncode, 0, run.stderr)
                kept = {name: content for name, content in was.items() if name in FOREIGN}
                self.assertEqual(now, {**kept, **new})
                # Each file of the earlier release's that went, named.
                gone = sorted(name for name in was if name not in kept and name not in new)
                self.assertEqual(run.stdout, f"Removed from {run.args[2]}, as an earlier release's: "
                                             f"{', '.join(gone)}\n" if gone else "")

    def test_refused_where_it_would_delete_or_overwrite_a_file_of_the_users(self):
        # Each case: what the folder holds, and the file the refusal names.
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

        def edited(name):
            def earlier_then_edited(folder):
                release(folder, OLD)
                with open(folder / name, "ab") as file:
                    file.write(b" and the user's own line")
            return earlier_then_edited

        def listed_by_the_user(folder):
            # an earlier release whose SHA256SUMS the user has made list
            # a file of their own, with its right sum
            release(folder, OLD)
            (folder / "notes.tar.gz").write_bytes(FOREIGN["notes.tar.gz"])
            subprocess.run("sha256sum notes.tar.gz >>SHA256SUMS", shell=True, cwd=folder,
                           check=True)

        def empty_sums(folder):
            foreign(folder)
            (folder / "SHA256SUMS").write_bytes(b"")

        for name, before, named in (
                ("foreign files and no earlier release", foreign, "no SHA256SUMS"),
                ("a foreign file with a new file's name", same_name, "tynnyri-1.0.1.tar.gz"),
                ("an earlier release that names a file outside", leads_out, "../notes.tar.gz"),
                ("another project's SHA256SUMS and its image", lambda folder: release(folder, ISO),
                 "debian-12.iso"),
                ("an earlier release with an edited package",
                 edited("tynnyri-1.0.0-Linux-x86_64.tar.gz"), "tynnyri-1.0.0-Linux-x86_64.tar.gz"),
                ("an earlier release with an edited source", edited("glibc_2.36-9.dsc"),
                 "glibc_2.36-9.dsc"),
                ("an earlier release with an edited checksum",
                 edited("tynnyri-1.0.0.tar.gz.sha256"), "tynnyri-1.0.0.tar.gz.sha256"),
                ("an earlier release that lists a file of the user's", listed_by_the_user,
                 "notes.tar.gz"),
                ("an empty SHA256SUMS beside the user's files", empty_sums, "lists no file")):
            for check in (True, False):
                if check and name == "a foreign file with a new file's name":
                    continue  # the new release's names are not known before it is built
                with self.subTest(name, check=check):
                    run, was, now, _ = self.place(before, check)
                    self.assertNotEqual(run.returncode, 0)
                    self.assertIn("No release into", run.stderr)
                    self.assertIn(named, run.stderr)
                    self.assertEqual(now, was)

    def test_refused_into_the_folder_it_is_placed_from(self):
        # The same folder twice, as a slip of the hand may give it: by the
        # same path, and by a link to it.
        work = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(subprocess.run, ["rm", "-rf", str(work)])
        staged = work / "release"
        release(staged, NEW)
        (work / "link").symlink_to(staged)
        for folder in (staged, work / "link"):
            with self.subTest(folder.name):
                run = subprocess.run([PLACE, staged, folder], capture_output=True, text=True)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn("No release into", run.stderr)
                self.assertEqual(contents(staged), NEW | {name: content for name, content
                                                         in contents(staged).items() if name not in NEW})
                self.assertEqual(len(contents(staged)), 2 * len(NEW) + 1)


if __name__ == "__main__":
    unittest.main()
