"""Where a release goes: scripts/place-release puts it into a folder that is
new or empty, a mount point too, whole or not at all. An empty folder is
written into and keeps its owner, group, mode and inode. A folder that
holds anything, be it an earlier release or the user's own files, is
refused with what it holds named, and so is one the user may not write
in, by --check as by the placing; a copy that fails halfway, as on a full
disk, leaves nothing of itself behind. Either way every byte and mode
around it stays as it was. scripts/release takes a relative folder from
the folder it is run in."""

import errno
import hashlib
import json
import os
import pathlib
import pwd
import resource
import shutil
import stat
import subprocess
import tempfile
import unittest

TREE = pathlib.Path(__file__).resolve().parent.parent
PLACE = TREE / "scripts" / "place-release"
# Who runs a placing as another user than the one that owns the folders: a
# user who is not root, for root.
OTHER = ["runuser", "-u", "nobody", "--"] if os.geteuid() == 0 else []


def setUpModule():
    # The other user runs a copy of the script, with what it reads of the
    # tree, as the tree may be in a folder that only its owner can enter (a
    # home folder of mode 700, or CI's copy of the tree in mktemp -d's).
    global PLACE_FOR_OTHER
    folder = pathlib.Path(tempfile.mkdtemp())
    unittest.addModuleCleanup(shutil.rmtree, folder)
    folder.chmod(0o755)
    (folder / "scripts").mkdir()
    shutil.copy2(TREE / "CMakeLists.txt", folder)
    PLACE_FOR_OTHER = folder / "scripts" / PLACE.name
    shutil.copy2(PLACE, PLACE_FOR_OTHER)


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
    (folder / "SHA256SUMS").write_text("".join(sorted(sums, key=lambda line: line[66:])))


def contents(folder):
    return {path.name: path.read_bytes() for path in folder.iterdir()} if folder.exists() else {}


def snapshot(top):
    """Every name under top, with its mode and its bytes (a link's target)."""
    found = {}
    for path in [top, *sorted(top.rglob("*"))]:
        mode = path.lstat().st_mode
        if stat.S_ISLNK(mode):
            held = os.readlink(path)
        elif stat.S_ISREG(mode):
            held = path.read_bytes()
        else:
            held = None
        found[str(path.relative_to(top))] = (stat.filemode(mode), held)
    return found


def bill(source, version):
    """A package's bill of materials, naming the Debian source package of a
    library linked into it."""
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
# The user's own files: a signature of an earlier release's source, and
# notes, which look like the project's own by their names.
SIGNATURE = {"tynnyri-1.0.0.tar.gz.asc": b"-----BEGIN PGP SIGNATURE-----\n"}
NOTES = {"tynnyri-2026-notes.txt": b"what changed\n"}
FOREIGN = {"notes.tar.gz": b"the user's", "old.dsc": b"the user's too"}


def fill(files, mode=None):
    """A folder's filling: these files (name: content)."""
    def filled(folder):
        folder.mkdir(exist_ok=True)
        for name, content in files.items():
            (folder / name).write_bytes(content)
            if mode is not None:
                (folder / name).chmod(mode)
    return filled


def earlier_and_the_users(folder):
    """An earlier release, and the user's signature and notes beside it,
    listed in its SHA256SUMS as a user may add them."""
    release(folder, OLD)
    fill({**SIGNATURE, **NOTES}, 0o600)(folder)
    subprocess.run(["sh", "-c", "sha256sum -- tynnyri-1.0.0.tar.gz.asc tynnyri-2026-notes.txt "
                    ">>SHA256SUMS"], cwd=folder, check=True)


class PlaceRelease(unittest.TestCase):
    def work(self):
        work = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, work)
        return work

    def place(self, staged, folder, check=False, user=(), **options):
        script = PLACE_FOR_OTHER if user else PLACE
        return subprocess.run([*user, script, "--check" if check else staged, folder],
                              capture_output=True, text=True, **options)

    def assert_refused(self, run, *named):
        self.assertNotEqual(run.returncode, 0, run.stdout)
        self.assertIn(f"No release into {run.args[-1]}", run.stderr)
        for name in named:
            self.assertIn(name, run.stderr)

    def mount(self, where, options):
        """A tmpfs mounted at where, as root, until the test ends; the test
        is skipped, saying so, where none can be."""
        if os.geteuid() != 0:
            self.skipTest("only root mounts a tmpfs")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tynnyri-test", where],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest(f"no tmpfs could be mounted here: {mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", where], check=True)

    def test_placed_whole_into_a_new_or_empty_folder(self):
        def empty(mode):
            def made(folder):
                folder.mkdir()
                folder.chmod(mode)
            return made

        # Each: where the release goes, what is there before, and the mode
        # of the folder it is in after.
        umask = os.umask(0o022)
        os.umask(umask)
        for name, where, before, mode in (
                ("a new folder", "My Downloads", lambda folder: None, 0o777 & ~umask),
                ("a new folder in new folders", "new/er/release", lambda folder: None,
                 0o777 & ~umask),
                ("an empty folder", "My Downloads", empty(0o750), 0o750),
                ("an empty folder of another mode", "My Downloads", empty(0o700), 0o700),
                ("an empty setgid folder", "My Downloads", empty(0o2775), 0o2775)):
            with self.subTest(name):
                work = self.work()
                staged, folder = work / "staged", work / where
                release(staged, NEW)
                before(folder)
                inode = folder.stat().st_ino if folder.exists() else None
                was = snapshot(staged)
                for check in (True, False):
                    run = self.place(staged, folder, check)
                    self.assertEqual((run.returncode, run.stderr), (0, ""))
                self.assertEqual(snapshot(staged), was)
                placed = snapshot(folder)
                self.assertEqual(placed.pop("."), (stat.filemode(stat.S_IFDIR | mode), None))
                self.assertEqual(placed, {name: held for name, held in was.items() if name != "."})
                if inode is not None:  # written into, not replaced
                    self.assertEqual(folder.stat().st_ino, inode)
                # nothing beside it, such as a folder it was put together in
                self.assertEqual(list(work.rglob(".*")), [])

    def test_a_link_to_an_empty_folder_takes_it_there(self):
        work = self.work()
        staged, empty, link = work / "staged", work / "empty", work / "link"
        release(staged, NEW)
        empty.mkdir()
        link.symlink_to(empty)
        run = self.place(staged, link)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertTrue(link.is_symlink())
        self.assertEqual(contents(empty), contents(staged))

    def test_an_empty_folder_of_another_keeps_its_owner_group_mode_and_inode(self):
        # An empty folder of nobody's, setgid, as one shared with a group
        # is, placed into by root and by nobody; and an empty mount point,
        # such as a USB stick's root, whose folder can't be renamed.
        if os.geteuid() != 0:
            self.skipTest("only root gives a folder to another user or mounts a tmpfs; "
                          "test_placed_whole_into_a_new_or_empty_folder runs as any user")
        nobody = pwd.getpwnam("nobody")
        owner = f"uid={nobody.pw_uid},gid={nobody.pw_gid}"

        def a_folder(folder):
            folder.mkdir()
            os.chown(folder, nobody.pw_uid, nobody.pw_gid)
            folder.chmod(0o2775)

        def a_mount_point(folder):
            folder.mkdir()
            self.mount(folder, f"size=4m,mode=2775,{owner}")

        for name, before in (("an empty folder", a_folder),
                             ("an empty mount point", a_mount_point)):
            for who, user in (("root", []), ("nobody", OTHER)):
                with self.subTest(name, by=who):
                    work = self.work()
                    work.chmod(0o755)
                    staged, folder = work / "staged", work / "shared"
                    release(staged, NEW)
                    for path in (staged, *staged.iterdir()):
                        path.chmod(0o755 if path.is_dir() else 0o644)
                    before(folder)
                    was = os.stat(folder)
                    mount_point = os.path.ismount(folder)
                    for check in (True, False):
                        run = self.place(staged, folder, check, user)
                        self.assertEqual((run.returncode, run.stderr), (0, ""))
                    self.assertEqual(contents(folder), contents(staged))
                    now = os.stat(folder)
                    self.assertEqual(
                        [(status.st_dev, status.st_ino, status.st_uid, status.st_gid,
                          stat.filemode(status.st_mode)) for status in (was, now)],
                        [(was.st_dev, was.st_ino, nobody.pw_uid, nobody.pw_gid, "drwxrwsr-x")] * 2)
                    self.assertEqual(os.path.ismount(folder), mount_point)
                    self.assertEqual(list(work.rglob(".*")), [])

    def test_refused_a_folder_that_holds_anything(self):
        # Each case: what the folder holds, and what the refusal names.
        def a_file(folder):
            folder.write_bytes(b"the user's")

        for name, before, named in (
                ("the user's files", fill(FOREIGN), ["notes.tar.gz", "old.dsc"]),
                ("one hidden file", fill({".directory": b"[Desktop Entry]\n"}), [".directory"]),
                ("a folder only", lambda folder: (folder / "photos").mkdir(parents=True),
                 ["photos"]),
                ("an earlier release", lambda folder: release(folder, OLD),
                 ["SHA256SUMS", "tynnyri-1.0.0.tar.gz"]),
                ("an earlier release, the user's signature and notes listed in its SHA256SUMS",
                 earlier_and_the_users,
                 ["SHA256SUMS", "tynnyri-1.0.0.tar.gz.asc", "tynnyri-2026-notes.txt"]),
                ("the same release", lambda folder: release(folder, NEW),
                 ["tynnyri-1.0.1.tar.gz"]),
                ("a file where the folder would be", a_file, ["is a file"])):
            for check in (True, False):
                with self.subTest(name, check=check):
                    work = self.work()
                    staged, folder = work / "staged", work / "My Downloads"
                    release(staged, NEW)
                    before(folder)
                    was = snapshot(work)
                    run = self.place(staged, folder, check)
                    self.assert_refused(run, *named)
                    self.assertEqual(snapshot(work), was)

    def test_refused_a_release_that_is_not_whole_or_of_one_version(self):
        def changed(staged):
            with open(staged / "tynnyri-1.0.1.tar.gz", "ab") as file:
                file.write(b"more")

        for name, change, named in (
                ("a file not as SHA256SUMS lists it", changed, "tynnyri-1.0.1.tar.gz"),
                ("a file gone", lambda staged: (staged / "glibc_2.36.orig.tar.xz").unlink(),
                 "glibc_2.36.orig.tar.xz"),
                ("no SHA256SUMS", lambda staged: (staged / "SHA256SUMS").unlink(), "SHA256SUMS"),
                ("a file SHA256SUMS does not list",
                 lambda staged: (staged / "notes.txt").write_text("not listed"), "notes.txt"),
                ("a checksum beside a file that is not its",
                 lambda staged: (staged / "tynnyri-1.0.1.tar.gz.sha256").write_text(f"{'0' * 64}  x\n"),
                 "tynnyri-1.0.1.tar.gz.sha256"),
                ("two versions", lambda staged: release(staged, {**NEW, **OLD}), "1.0.0, 1.0.1")):
            with self.subTest(name):
                work = self.work()
                staged, folder = work / "staged", work / "new"
                release(staged, NEW)
                change(staged)
                was = snapshot(work)
                run = self.place(staged, folder)
                self.assert_refused(run, named)
                self.assertEqual(snapshot(work), was)

    def test_refused_into_the_folder_it_is_placed_from(self):
        # The same folder twice, as a slip of the hand may give it: by the
        # same path, and by a link to it.
        work = self.work()
        staged = work / "release"
        release(staged, NEW)
        (work / "link").symlink_to(staged)
        was = snapshot(work)
        for folder in (staged, work / "link"):
            with self.subTest(folder.name):
                run = self.place(staged, folder)
                self.assert_refused(run, "the release to place, itself")
                self.assertEqual(snapshot(work), was)

    def halfway(self, work, folder, **options):
        """Places a release whose one large file can't be written whole
        into folder, under work; checks that nothing under work changed."""
        staged = work / "staged"
        # The large one is copied after others (sorted by name), so the
        # failure comes in the middle of the release.
        release(staged, {**NEW, "tynnyri-1.0.1-Linux-x86_64.tar.gz": os.urandom(2 << 20)})
        was = snapshot(work)
        run = self.place(staged, folder, **options)
        self.assert_refused(run, "copying tynnyri-1.0.1-Linux-x86_64.tar.gz",
                            "All that was written for it was removed")
        self.assertEqual(snapshot(work), was)
        return run

    def test_a_write_that_fails_halfway_leaves_nothing(self):
        # A file may grow to 1 MiB only, so a write of the large file fails
        # with EFBIG (Python leaves SIGXFSZ ignored), as on a full disk.
        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, resource.RLIM_INFINITY))

        for name, where, before in (
                ("a new folder", "new", lambda folder: None),
                ("new folders", "new/er/release", lambda folder: None),
                ("an empty folder", "empty", lambda folder: folder.mkdir())):
            with self.subTest(name):
                work = self.work()
                folder = work / where
                before(folder)
                run = self.halfway(work, folder, preexec_fn=small_files)
                self.assertIn(os.strerror(errno.EFBIG), run.stderr)

    def test_a_full_disk_leaves_nothing(self):
        # A tmpfs of 1 MiB on which the release is to go: mounted at the
        # folder that holds FOLDER, with a file of the user's in it
        # already, or at FOLDER itself, an empty mount point. Either way
        # the copy is made on it, not on the larger disk above.
        if os.geteuid() != 0:
            self.skipTest("only root mounts a tmpfs; test_a_write_that_fails_halfway_leaves_nothing "
                          "runs as any user")
        for name, disk, where, before in (
                ("a new folder on it", "disk", "disk/release", lambda folder: None),
                ("an empty folder on it", "disk", "disk/empty", lambda folder: folder.mkdir()),
                ("an empty folder that is its mount point", "empty", "empty",
                 lambda folder: None)):
            with self.subTest(name):
                work = self.work()
                (work / disk).mkdir()
                self.mount(work / disk, "size=1m,mode=755")
                if where != disk:
                    (work / disk / "kept.txt").write_bytes(b"the user's")
                folder = work / where
                before(folder)
                run = self.halfway(work, folder)
                self.assertIn(os.strerror(errno.ENOSPC), run.stderr)
                self.assertTrue(os.path.ismount(work / disk))

    def test_refused_a_folder_it_may_not_write_in(self):
        # A folder of mode 555, the placer's own or, for root, placed into
        # by nobody; and, as root, a tmpfs mounted read-only. --check says
        # so too, before a release is built, as the placing could not
        # write there.
        def locked(folder):
            folder.mkdir()
            folder.chmod(0o555)

        def read_only(folder):
            folder.mkdir()
            self.mount(folder, "size=1m,mode=755,ro")

        for name, where, at, before, user, why in (
                ("an empty folder", "locked", "locked", locked, OTHER, "may not write in"),
                ("a new folder in new folders in it", "locked/new/release", "locked", locked,
                 OTHER, "may not write in"),
                ("an empty folder mounted read-only", "disk", "disk", read_only, [],
                 "is on a file system mounted read-only")):
            for check in (True, False):
                with self.subTest(name, check=check):
                    work = self.work()
                    work.chmod(0o755)
                    staged, folder = work / "staged", work / where
                    release(staged, NEW)
                    before(work / at)
                    was = snapshot(work)
                    run = self.place(staged, folder, check, user)
                    self.assert_refused(run, str(work / at), why)
                    self.assertEqual(snapshot(work), was)

    def test_a_relative_folder_is_taken_from_the_folder_it_is_run_in(self):
        # scripts/release FOLDER run in a folder of the user's. The tree has
        # a scripts folder too, which holds files: were the name taken from
        # the tree, that would be refused, naming them. Nothing is built.
        work = self.work().resolve()
        fill({"notes.txt": b"the user's"})(work / "scripts")
        # git reads the tree for a user who does not own it
        (work / "gitconfig").write_text("[safe]\n\tdirectory = *\n")
        was = snapshot(work)
        run = subprocess.run([TREE / "scripts" / "release", "scripts"], cwd=work,
                             env={**os.environ, "GIT_CONFIG_GLOBAL": str(work / "gitconfig")},
                             capture_output=True, text=True)
        self.assertNotEqual(run.returncode, 0, run.stdout)
        self.assertIn(f"No release into {work / 'scripts'}: it holds 1 file already: notes.txt.",
                      run.stderr)
        self.assertEqual(snapshot(work), was)

if __name__ == "__main__":
    unittest.main()
