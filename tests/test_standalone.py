"""The executable stands alone: it needs no library that a machine might
lack, so it can be copied to any machine of its kind and run there."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import BINARY, EMULATOR, WINDOWS
from pipes import run_a_whole_dialogue


class Standalone(unittest.TestCase):
    @unittest.skipIf(WINDOWS, "a Linux executable")
    def test_runs_alone_in_an_empty_root(self):
        # Nothing but the executable under the root: no C library, no
        # dynamic loader, no /proc and no /dev. A program for another
        # processor runs there under its emulator, a static one, copied in.
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        shutil.copy(BINARY, os.path.join(root, "tynnyri"))
        emulator = []
        if EMULATOR:
            name = os.path.basename(EMULATOR[0])
            shutil.copy(shutil.which(EMULATOR[0]), os.path.join(root, name))
            emulator = ["/" + name, *EMULATOR[1:]]
        # chroot is in /usr/sbin, which a user's PATH on Debian leaves out.
        chroot = [shutil.which("chroot") or shutil.which("chroot", path="/usr/sbin:/sbin") or "chroot"]
        if os.geteuid() != 0:
            chroot[:0] = ["unshare", "--map-root-user"]
        run_a_whole_dialogue([*chroot, root, *emulator, "/tynnyri"])

    @unittest.skipUnless(WINDOWS, "a Windows executable")
    def test_imports_only_what_every_windows_has(self):
        table = subprocess.run([os.environ["TYNNYRI_OBJDUMP"], "-p", BINARY],
                               capture_output=True, text=True, check=True).stdout
        self.assertEqual(sorted(re.findall(r"DLL Name: (\S+)", table)),
                         ["KERNEL32.dll", "msvcrt.dll"])


if __name__ == "__main__":
    unittest.main()
