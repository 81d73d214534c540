"""Makes each package's bytes depend on nothing but its contents and the time
of the project's last commit. cpack runs this once it has made the
packages, before it copies them to their folder and writes each one's
checksum beside it:

    python3 repack.py SOURCE-DIRECTORY PACKAGE...

In every package, each entry's time is SOURCE_DATE_EPOCH if the caller sets
it, or else the time of the source's last commit; the entries are sorted by
name and owned by 0:0 (as numbers, with no names); each directory and
program is rwxr-xr-x and each other file rw-r--r--, whatever the umask; and
gzip stores no name and no time. What cpack left to the build's clock, time
zone, umask, user and the file system's order of entries is so replaced.
"""

import gzip
import io
import os
import pathlib
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile


def source_date_epoch(source):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    last_commit = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                                 capture_output=True, text=True)
    if last_commit.returncode != 0:
        sys.exit(f"{source} is no git checkout: set SOURCE_DATE_EPOCH to the time to give "
                 "the packages' files, in seconds since 1970")
    return int(last_commit.stdout)


def mode(executable, directory=False):
    return 0o755 if directory or executable else 0o644


def repack_tar_gz(path, epoch):
    with tarfile.open(path) as old:
        members = sorted(old.getmembers(), key=lambda member: member.name)
        contents = {member.name: old.extractfile(member).read()
                    for member in members if member.isfile()}
    packed = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=packed, compresslevel=9, mtime=0) as zipped:
        with tarfile.open(fileobj=zipped, mode="w", format=tarfile.GNU_FORMAT) as new:
            for member in members:
                member.mtime = epoch
                member.uid = member.gid = 0
                member.uname = member.gname = ""
                member.mode = mode(member.mode & 0o111, member.isdir())
                data = contents.get(member.name)
                new.addfile(member, io.BytesIO(data) if data is not None else None)
    path.write_bytes(packed.getvalue())


def repack_zip(path, epoch):
    # A zip's times have no time zone: this one is in UTC.
    stamp = time.gmtime(epoch)[:6]
    with zipfile.ZipFile(path) as old:
        infos = sorted(old.infolist(), key=lambda info: info.filename)
        entries = [(info, old.read(info)) for info in infos]
    packed = io.BytesIO()
    with zipfile.ZipFile(packed, "w") as new:
        for info, data in entries:
            entry = zipfile.ZipInfo(info.filename, stamp)
            entry.create_system = 3  # Unix, whose permissions follow
            directory = info.is_dir()
            entry.external_attr = ((0o040000 if directory else 0o100000)
                                   | mode((info.external_attr >> 16) & 0o111, directory)) << 16
            if directory:
                entry.external_attr |= 0x10  # MS-DOS directory
            entry.compress_type = zipfile.ZIP_STORED if directory else zipfile.ZIP_DEFLATED
            new.writestr(entry, data, compresslevel=9)
    path.write_bytes(packed.getvalue())


def installed_size(root):
    """The Installed-Size dpkg-gencontrol gives the files under root: each
    file's size in KiB, rounded up, and 1 for each directory."""
    size = 0
    for folder, directories, files in os.walk(root):
        if folder == str(root):
            directories.remove("DEBIAN")
        size += 1
        size += sum(-(-os.lstat(os.path.join(folder, name)).st_size // 1024) for name in files)
    return size


def repack_deb(path, epoch):
    # dpkg-deb builds a .deb as Debian's own packages are built: entries
    # sorted, times clamped to SOURCE_DATE_EPOCH, and fixed modes for the
    # outer archive's members.
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch, "root")
        subprocess.run(["dpkg-deb", "--raw-extract", path, root], check=True)
        for folder, directories, files in os.walk(root):
            for name in directories:
                os.chmod(os.path.join(folder, name), 0o755)
            for name in files:
                file = os.path.join(folder, name)
                os.chmod(file, mode(os.stat(file).st_mode & 0o111))
        control = root / "DEBIAN" / "control"
        size = installed_size(root)
        lines = [f"Installed-Size: {size}" if line.startswith("Installed-Size:") else line
                 for line in control.read_text().splitlines()]
        control.write_text("\n".join(lines) + "\n")
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "-z9", "--build", root, path],
                       check=True, stdout=subprocess.DEVNULL,
                       env={**os.environ, "SOURCE_DATE_EPOCH": str(epoch)})


def main(source, *packages):
    epoch = source_date_epoch(source)
    for package in map(pathlib.Path, packages):
        if package.name.endswith(".tar.gz"):
            repack_tar_gz(package, epoch)
        elif package.suffix == ".zip":
            repack_zip(package, epoch)
        elif package.suffix == ".deb":
            repack_deb(package, epoch)
        elif package.suffix == ".msi":
            pass  # msi.py made it so
        else:
            sys.exit(f"{package}: no way to repack it")


if __name__ == "__main__":
    main(*sys.argv[1:])
