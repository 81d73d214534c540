"""The cache of inputs, as scripts/cache keeps it for every kind of entry:
two builds that need one entry make it once; an entry is checked at each
use, and one changed at its size is made anew, saying so; the folder keeps
within its bound, the least recently used going first, but never an entry
that a build folder links to, nor one a build is making; and where the
outside can't be reached, the newest sound entry of the same inputs is
used, saying so. Each entry here is a fake, made by a shell command that
counts its runs."""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

CACHE = pathlib.Path(__file__).parent.parent / "scripts" / "cache"

# Writes the entry's files (a file of $SIZE KiB, a link), counting each run
# in $COUNT; waits first for a line on the pipe $HOLD where that is set.
MAKE = ["sh", "-c", """
[ -z "${HOLD:-}" ] || read -r go <"$HOLD"
echo run >>"$COUNT"
head -c "$((${SIZE:-1} * 1024))" /dev/zero | tr '\\0' x >"$1/payload"
mkdir "$1/lib" && ln -s ../payload "$1/lib/link"
""", "make"]


class Cache(unittest.TestCase):
    def setUp(self):
        work = tempfile.TemporaryDirectory()
        self.addCleanup(work.cleanup)
        self.work = pathlib.Path(work.name)
        self.env = dict(os.environ, TYNNYRI_CACHE=str(self.work / "cache"),
                        COUNT=str(self.work / "count"))
        self.env.pop("TYNNYRI_CACHE_MAX_MB", None)

    def command(self, kind, name, where, *extra, link=False, inputs=("a=1",)):
        words = [sys.executable, str(CACHE), "get", kind, name]
        for value in inputs:
            words += ["--input", value]
        words += ["--link-to" if link else "--copy-to", str(where), *extra, "--", *MAKE]
        return words

    def get(self, kind, name, where, *extra, link=False, inputs=("a=1",), status=0, **env):
        done = subprocess.run(self.command(kind, name, where, *extra, link=link, inputs=inputs),
                              env=dict(self.env, **env), capture_output=True, text=True)
        self.assertEqual(done.returncode, status, done.stdout + done.stderr)
        return done.stdout + done.stderr

    def runs(self):
        count = self.work / "count"
        return len(count.read_text().splitlines()) if count.exists() else 0

    def entries(self, kind):
        folder = self.work / "cache" / kind
        return sorted(path.name for path in folder.iterdir() if not path.name.startswith("."))

    def test_two_builds_at_once_make_one_entry(self):
        hold = self.work / "hold"
        os.mkfifo(hold)
        first = subprocess.Popen(self.command("kind", "one", self.work / "a"),
                                 env=dict(self.env, HOLD=str(hold)), stdout=subprocess.PIPE, text=True)
        # The first holds the lock once its command waits on the pipe; the
        # second then says it waits for it, before it blocks.
        with open(hold, "w") as go:
            second = subprocess.Popen(self.command("kind", "one", self.work / "b"),
                                      env=self.env, stdout=subprocess.PIPE, text=True)
            self.assertIn("waiting for another build", second.stdout.readline())
            go.write("go\n")
        for build in first, second:
            build.communicate()
            self.assertEqual(build.returncode, 0)
        self.assertEqual(self.runs(), 1)
        for build in "a", "b":
            self.assertEqual((self.work / build / "payload").stat().st_size, 1024)
            self.assertEqual(os.readlink(self.work / build / "lib" / "link"), "../payload")

    def test_an_entry_changed_at_its_size_is_made_anew(self):
        def byte(entry):
            data = entry / "data" / "payload"
            times = data.stat()
            data.write_bytes(b"y" + data.read_bytes()[1:])
            os.utime(data, ns=(times.st_atime_ns, times.st_mtime_ns))  # as it was but for the byte

        def link(entry):
            target = entry / "data" / "lib" / "link"
            target.unlink()
            target.symlink_to("../paylod")

        def added(entry):
            (entry / "data" / "lib" / "more").write_text("")

        # By metadata, a name added or replaced shows first as its folder changed.
        for check, change, said in ("sums", byte, "payload is not as it was made"), \
                                   ("sums", link, "lib/link is not as it was made"), \
                                   ("sums", added, "lib/more was added"), \
                                   ("metadata", byte, "payload is not as it was made"), \
                                   ("metadata", link, "lib is not as it was made"), \
                                   ("metadata", added, "lib is not as it was made"):
            with self.subTest(check=check, change=change.__name__):
                self.setUp()
                self.get("kind", "one", self.work / "a", "--check", check)
                [name] = self.entries("kind")
                change(self.work / "cache" / "kind" / name)
                said_now = self.get("kind", "one", self.work / "b", "--check", check)
                self.assertIn(f"kind/{name}: {said}, so it is made anew\n", said_now)
                self.assertEqual(self.runs(), 2)
                self.assertEqual((self.work / "b" / "payload").read_bytes(), b"x" * 1024)
                self.assertNotIn("made anew", self.get("kind", "one", self.work / "c", "--check", check))
                self.assertEqual(self.runs(), 2)

    def test_each_input_is_in_the_key(self):
        self.get("kind", "one", self.work / "a", inputs=("a=1", "b=2"))
        self.get("kind", "one", self.work / "a", inputs=("a=1", "b=3"))
        self.get("kind", "one", self.work / "a", "--fresh", "v=1", inputs=("a=1", "b=3"))
        self.get("kind", "one", self.work / "a", inputs=("a=1", "b=2"))
        self.assertEqual(self.runs(), 3)

    def test_the_least_recently_used_go_past_the_bound(self):
        for name in "old", "middle", "new":
            self.get("kind" if name != "middle" else "other", name, self.work / name, SIZE="400")
        self.get("kind", "old", self.work / "old", SIZE="400")  # used again: now the newest
        said = self.get("kind", "newest", self.work / "newest", SIZE="400", TYNNYRI_CACHE_MAX_MB="1")
        self.assertRegex(said, r"other/middle-\w+: removed from the cache, as the least recently used")
        self.assertEqual([name.split("-")[0] for name in self.entries("kind")], ["newest", "old"])
        self.assertEqual(self.entries("other"), [])

    def test_an_entry_a_build_folder_links_to_stays(self):
        build = self.work / "build"
        self.get("npm", "linked", build / "node_modules", "--part", "lib", link=True, SIZE="2048")
        self.get("npm", "copied", self.work / "copy", SIZE="2048")
        self.get("npm", "other", self.work / "other", TYNNYRI_CACHE_MAX_MB="1")
        self.assertEqual([name.split("-")[0] for name in self.entries("npm")], ["linked", "other"])
        self.assertEqual((build / "node_modules" / "link").stat().st_size, 2048 * 1024)
        # Once the build folder links elsewhere, or is gone, it is no use.
        for unlink in (lambda: (build / "node_modules").unlink(),
                       lambda: (build / "node_modules").symlink_to(self.work)), \
                      (lambda: None, lambda: subprocess.run(["rm", "-r", str(build)], check=True)):
            with self.subTest():
                self.get("npm", "linked", build / "node_modules", "--part", "lib", link=True, SIZE="2048")
                for step in unlink:
                    step()
                self.get("npm", "other", self.work / "other", TYNNYRI_CACHE_MAX_MB="1")
                self.assertEqual([name.split("-")[0] for name in self.entries("npm")], ["other"])

    def test_an_entry_in_progress_stays(self):
        hold = self.work / "hold"
        os.mkfifo(hold)
        making = subprocess.Popen(self.command("sysroots", "amd64", self.work / "a"),
                                  env=dict(self.env, HOLD=str(hold), SIZE="2048"),
                                  stdout=subprocess.PIPE, text=True)
        with open(hold, "w") as go:
            # Its private folder is there once its command waits on the pipe.
            self.get("sysroots", "amd64", self.work / "b", inputs=("a=2",),
                     TYNNYRI_CACHE_MAX_MB="0")
            private = list((self.work / "cache" / "sysroots" / ".new").iterdir())
            self.assertEqual(len(private), 1)
            self.assertTrue((private[0] / "data").is_dir())
            go.write("go\n")
        making.communicate()
        self.assertEqual(making.returncode, 0)
        self.assertEqual((self.work / "a" / "payload").stat().st_size, 2048 * 1024)

    def test_what_a_killed_run_left_goes(self):
        self.get("kind", "one", self.work / "a")
        left = self.work / "cache" / "kind" / ".new" / "one-0123456789abcdef"
        (left / "data").mkdir(parents=True)
        (self.work / "cache" / "kind" / ".locks" / "gone-0123456789abcdef.lock").write_text("")
        subprocess.run([sys.executable, str(CACHE), "trim"], env=self.env, check=True)
        self.assertFalse(left.exists())
        [entry] = self.entries("kind")
        locks = sorted(path.name for path in (self.work / "cache" / "kind" / ".locks").iterdir())
        self.assertEqual(locks, [f"{entry}.lock"])

    def test_what_no_entry_is_goes(self):
        # As an older layout of the cache left them: a folder, a file.
        self.get("kind", "one", self.work / "a")
        kind = self.work / "cache" / "kind"
        (kind / "old-folder").mkdir()
        (kind / "old-folder" / "payload").write_text("x" * 1024)
        (kind / "old.tar.gz").write_text("")
        said = self.get("kind", "one", self.work / "b")
        self.assertIn("kind/old-folder: removed from the cache, as no entry of it\n", said)
        self.assertEqual(len(self.entries("kind")), 1)
        self.assertEqual(self.runs(), 1)

    def test_the_bound_is_a_whole_number(self):
        for bound in ["2G", "١", "-1", "1.5"]:
            with self.subTest(bound):
                said = self.get("kind", "one", self.work / "a", TYNNYRI_CACHE_MAX_MB=bound, status=1)
                self.assertEqual(said, f"cache: TYNNYRI_CACHE_MAX_MB is {bound!r}: "
                                       "it must be a whole number of MiB\n")
                self.assertEqual(self.runs(), 0)

    def test_a_failed_make_leaves_no_entry(self):
        done = subprocess.run([sys.executable, str(CACHE), "get", "kind", "one", "--copy-to",
                               str(self.work / "a"), "--", "sh", "-c", 'echo half >"$1/half"; exit 4', "make"],
                              env=self.env, capture_output=True, text=True)
        self.assertEqual(done.returncode, 4)
        self.assertEqual(self.entries("kind"), [])
        self.assertFalse((self.work / "a").exists())

    def test_an_unreached_archive_takes_the_newest_sound_entry(self):
        self.get("sysroots", "arm64", self.work / "old", "--fresh", "version=1", SIZE="1")
        self.get("sysroots", "arm64", self.work / "new", "--fresh", "version=2", SIZE="2")
        self.get("sysroots", "arm64", self.work / "armhf", "--fresh", "version=3", SIZE="3",
                 inputs=("a=armhf",))
        said = self.get("sysroots", "arm64", self.work / "offline", "--unreached", "the archive")
        self.assertRegex(said, r"sysroots/arm64-\w+: the archive could not be reached, "
                               r"so the cached entry is used unchecked for newer versions\n")
        self.assertEqual((self.work / "offline" / "payload").stat().st_size, 2048)
        # A damaged one is passed over, and none at all fails, saying why.
        [newest] = [name for name in self.entries("sysroots")
                    if (self.work / "cache" / "sysroots" / name / "data" / "payload").stat().st_size == 2048]
        payload = self.work / "cache" / "sysroots" / newest / "data" / "payload"
        payload.write_bytes(payload.read_bytes()[:-1] + b"y")
        said = self.get("sysroots", "arm64", self.work / "offline", "--unreached", "the archive")
        self.assertIn(f"sysroots/{newest}: payload is not as it was made, and the archive can't be reached", said)
        self.assertEqual((self.work / "offline" / "payload").stat().st_size, 1024)
        said = self.get("sysroots", "arm64", self.work / "offline", "--unreached", "the archive",
                        inputs=("a=armel",), status=3)
        self.assertIn("the archive could not be reached, and no entry of these inputs is cached", said)
        self.assertEqual(self.runs(), 3)


if __name__ == "__main__":
    unittest.main()
