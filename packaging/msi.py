"""Makes the Windows installer, an MSI package, of an installed tree with
Debian's wixl:

    python3 msi.py --version VERSION --icon ICON.ico --source SOURCE-DIRECTORY \
        TREE PACKAGE.msi

TREE holds the program, tynnyri.exe, beside its documents, as the zip has
them. The package installs them for the user alone, with no administrator
rights, into %LOCALAPPDATA%\\Programs\\tynnyri (a per-machine install, with
ALLUSERS on msiexec's command line, is refused: its shortcut and key path
would stay the user's); with a
Start-menu entry "tynnyri", which opens the
program in a console window; listed in Apps & Features with its version,
publisher and icon, where it is removed whole. A newer version replaces an
older one.

The same tree and version give the same bytes: every GUID is derived from
them, and the times wixl writes are the source's (as repack.py takes them).
"""

import argparse
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import uuid
from xml.sax.saxutils import quoteattr

# repack.py beside this file, imported without writing its bytecode there:
# a build writes into its build folder only.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(__file__))
from repack import source_date_epoch  # noqa: E402

# The one name every GUID of the project's is derived from; the upgrade
# code stays the same from version to version, so that a newer one finds
# the older one to replace.
NAMESPACE = uuid.uuid5(uuid.NAMESPACE_DNS, "tynnyri.invalid")
UPGRADE_CODE = uuid.uuid5(NAMESPACE, "upgrade code")
MANUFACTURER = "the tynnyri authors"
PROGRAM = "tynnyri.exe"


def guid(name):
    return str(uuid.uuid5(NAMESPACE, name)).upper()


def source(tree, folder, version, icon):
    """The WiX source: a component for each file, each with a GUID of its
    path, so that an upgrade knows each file again. wixl takes each file's
    path as relative to the source's folder, which is folder."""
    relative = lambda path: quoteattr(os.path.relpath(path, folder))
    files = sorted(path.name for path in tree.iterdir())
    if PROGRAM not in files or not all((tree / name).is_file() for name in files):
        sys.exit(f"{tree}: {PROGRAM} and its documents, in one folder, are expected")
    components = "\n".join(
        f"          <Component Id={quoteattr('file' + str(i))} Guid={quoteattr(guid('file ' + name))}"
        f" Win64=\"yes\">\n"
        f"            <File Id={quoteattr('file' + str(i))} Name={quoteattr(name)}"
        f" Source={relative(tree / name)} KeyPath=\"yes\"/>\n"
        f"          </Component>"
        for i, name in enumerate(files))
    references = "\n".join(f'      <ComponentRef Id="file{i}"/>' for i in range(len(files)))
    program = f"file{files.index(PROGRAM)}"
    return f"""<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{guid('product ' + version)}" Name="tynnyri" Language="1033" Version="{version}"
           Manufacturer="{MANUFACTURER}" UpgradeCode="{str(UPGRADE_CODE).upper()}">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perUser"
             Description="tynnyri {version}" Comments="Barrel volume calculator"/>
    <!-- For this user alone, into %LOCALAPPDATA%\\Programs. The folder
         is set between CostInitialize and CostFinalize: a sequence number
         of its own, as wixl places an action named by Before= or After= in
         no fixed place. -->
    <CustomAction Id="userFolder" Property="INSTALLDIR" Value="[LocalAppDataFolder]Programs\\tynnyri\\"/>
    <InstallExecuteSequence>
      <Custom Action="userFolder" Sequence="901"/>
    </InstallExecuteSequence>
    <InstallUISequence>
      <Custom Action="userFolder" Sequence="901"/>
    </InstallUISequence>
    <!-- ALLUSERS on msiexec's command line would register an install for
         every user of files in one user's own folder: refused. -->
    <Condition Message="tynnyri installs for you alone: install it without ALLUSERS.">NOT ALLUSERS</Condition>
    <Icon Id="tynnyri.ico" SourceFile={relative(icon)}/>
    <Property Id="ARPPRODUCTICON" Value="tynnyri.ico"/>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of tynnyri is already installed."/>
    <Media Id="1" Cabinet="tynnyri.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="tynnyri">
{components}
        </Directory>
      </Directory>
      <Directory Id="ProgramMenuFolder">
        <Component Id="startMenu" Guid="{guid('start menu')}" Win64="yes">
          <Shortcut Id="startMenu" Name="tynnyri" Description="Barrel volume calculator"
                    Target="[#{program}]" WorkingDirectory="INSTALLDIR" Icon="tynnyri.ico"/>
          <RegistryValue Root="HKCU" Key="Software\\tynnyri" Name="startMenu" Type="integer"
                         Value="1" KeyPath="yes"/>
        </Component>
      </Directory>
    </Directory>
    <Feature Id="tynnyri" Level="1">
{references}
      <ComponentRef Id="startMenu"/>
    </Feature>
  </Product>
</Wix>
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--icon", required=True, type=pathlib.Path)
    parser.add_argument("--source", required=True, help="the project's source, for its time")
    parser.add_argument("tree", type=pathlib.Path)
    parser.add_argument("package", type=pathlib.Path)
    args = parser.parse_args()
    for tool in ("wixl", "msibuild", "faketime"):
        if not shutil.which(tool):
            sys.exit(f"The MSI package needs {tool} (on Debian: apt-get install "
                     f"{'faketime' if tool == 'faketime' else 'wixl msitools'}).")

    epoch = source_date_epoch(args.source)
    with tempfile.TemporaryDirectory() as scratch:
        # wixl writes each file's time into the package: a copy of each,
        # with the source's time.
        files = pathlib.Path(scratch, "files")
        shutil.copytree(args.tree, files)
        icon = pathlib.Path(scratch, "tynnyri.ico")
        shutil.copyfile(args.icon, icon)
        for path in [icon, *files.iterdir()]:
            os.utime(path, (epoch, epoch))
        wxs = pathlib.Path(scratch, "tynnyri.wxs")
        wxs.write_text(source(files, scratch, args.version, icon), encoding="utf-8")
        # The package code names these very bytes: it is derived from all
        # that goes in, the WiX source and the time included.
        contents = hashlib.sha256(str(epoch).encode())
        for path in sorted([wxs, icon, *files.rglob("*")]):
            if path.is_file():
                contents.update(path.relative_to(scratch).as_posix().encode() + b"\0")
                contents.update(path.read_bytes())
        package_code = "{" + guid("package " + contents.hexdigest()) + "}"
        # It also writes the time of the build, and a random package code:
        # the source's time, and the code from above. The clock stands still
        # at that time (-f: faketime's own format), as a clock that ran on
        # from it would write a later second when wixl is slow.
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(epoch))
        subprocess.run(["faketime", "-f", stamp, "wixl", "--arch", "x64", "-o", args.package.resolve(), wxs],
                       check=True, env={**os.environ, "TZ": "UTC", "NO_FAKE_STAT": "1",
                                        "FAKETIME_DONT_FAKE_MONOTONIC": "1"})
    subprocess.run(["msibuild", args.package, "-s", "tynnyri", MANUFACTURER, "x64;1033",
                    package_code], check=True)


if __name__ == "__main__":
    main()
