"""What code besides the project's own a build put into its program or page,
from the build itself: the files the linker read (its --trace), the Debian
package that owns each, that package's version, source and copyright file;
and for a dynamically linked program, the libraries it needs at run time
(its DT_NEEDED entries), as the dynamic loader finds them.

    python3 notices.py --name NAME --version VERSION --trace LINK-INPUTS
                       --compiler-id GNU|Clang
                       [--program PROGRAM] [--sysroot SYSROOT]
                       --components COMPONENTS.json [--notices NOTICES.txt [--crlf]]

COMPONENTS.json lists the components, for the SBOM; NOTICES.txt is the
third-party notices file that goes into the package, with every component's
name, version, license, copyright lines and full license texts.

A file the linker read that no Debian package owns stops it, naming the
file: its code would be in the package with no notice of it. Only the
build's own objects, which CMake names relative to the build folder, under
CMakeFiles/, are the project's.

A compiler's runtime (libstdc++ and libgcc, or LLVM's libc++ and
compiler-rt) is known by the Debian source package of the files the linker
read, whatever its version (gcc-12, gcc-14-cross, gcc-mingw-w64,
llvm-toolchain-19, ...), not by the compiler's: clang++ links GCC's
libstdc++ unless told otherwise.
"""

import argparse
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import textwrap
import urllib.parse

# The license of each Debian source package of a C library that a build
# links in, as an SPDX expression: what its copyright file says of the
# libraries linked, not of the tools built from the same source.
LICENSES = {
    "glibc": "LGPL-2.1-or-later AND BSD-3-Clause",
    "mingw-w64": "ZPL-2.1 AND MIT AND BSD-3-Clause",
    "wasi-libc": "(Apache-2.0 WITH LLVM-exception OR Apache-2.0 OR MIT) AND MIT AND BSD-2-Clause",
}
# The license of the runtime of each compiler, by the name of the Debian
# source package it comes from, of any version.
RUNTIME_LICENSES = (
    (r"gcc-\d+(-cross(-ports)?)?|gcc-mingw-w64", "GPL-3.0-or-later WITH GCC-exception-3.1"),
    (r"llvm-toolchain-\d+", "Apache-2.0 WITH LLVM-exception"),
)

# The full texts Debian keeps of licenses that copyright files name only.
COMMON_LICENSES = {
    "LGPL-2.1-or-later": "LGPL-2.1",
    "GPL-3.0-or-later": "GPL-3",
    "Apache-2.0": "Apache-2.0",
}

# Why the GCC Runtime Library Exception holds, by CMake's id of the compiler
# that built the program.
ELIGIBLE = {
    "GNU": "the program was compiled by GCC, an Eligible Compilation Process",
    "Clang": "the program was compiled by Clang, which is no work based on GCC, "
             "an Eligible Compilation Process",
}

GCC_EXCEPTION = (
    "The GCC Runtime Library Exception, version 3.1, applies to libstdc++ and "
    "libgcc: {eligible}, so its combination with these libraries may be "
    "conveyed under terms of the project's choice. They ask nothing of the "
    "program's recipients.")

LGPL_RELINKING = """\
The GNU C Library is under the GNU Lesser General Public License, version
2.1 or later, and is linked statically into the program. You may get the
library's complete source, as Debian distributes the version linked in, and
the program's own source, from where you got this package: a release holds
both, beside its packages, as tynnyri-{version}.tar.gz (the program) and
Debian's source package of the C library (.dsc, .orig.tar.* and
.debian.tar.*). To relink the program with a changed C library, build it
from its source as its README says, with -DTYNNYRI_STATIC_RUNTIME=ON, with
the changed library in place of Debian's libc6-dev in the build's
sysroot, or in a sysroot of your own named with -DTYNNYRI_SYSROOT=FOLDER.
Or name it to the linker with -DCMAKE_EXE_LINKER_FLAGS."""


def dpkg_query(root, *arguments, missing_ok=False):
    """dpkg-query's output; with missing_ok, None where it owns no such
    file or knows no such package. Any other failure stops the build."""
    command = ["dpkg-query"]
    if root != "/":
        command += ["--admindir", os.path.join(root, "var/lib/dpkg")]
    command += arguments
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode == 0:
        return done.stdout
    if missing_ok and done.returncode == 1:
        return None
    sys.exit(f"{' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}")


# Where merged /usr links the old top-level folders: dpkg knows a file by
# the path its package gave it, through either.
MERGED = ("bin", "sbin", "lib", "lib32", "lib64", "libx32")


def names(path, root="/"):
    """Every path in root by which dpkg may know the file: as given,
    without its .. steps, with every link resolved, with only its folder's
    links resolved, and each in /usr and out of it."""
    found = []
    for candidate in (path, os.path.normpath(path), os.path.realpath(path),
                      os.path.join(os.path.realpath(os.path.dirname(path)), os.path.basename(path))):
        if root != "/":
            if not candidate.startswith(root + "/"):
                continue
            candidate = "/" + os.path.relpath(candidate, root)
        found.append(candidate)
        parts = pathlib.PurePosixPath(candidate).parts
        if len(parts) > 2 and parts[1] == "usr" and parts[2] in MERGED:
            found.append(str(pathlib.PurePosixPath("/", *parts[2:])))
        elif len(parts) > 1 and parts[1] in MERGED:
            found.append(str(pathlib.PurePosixPath("/usr", *parts[1:])))
    return list(dict.fromkeys(found))


class Unowned(LookupError):
    """A file that no Debian package put where the build found it."""


def file_owner(listing, path):
    """The package whose file is at path, from what dpkg-query -S says of
    path: None for none, and the diversion, (by whom, to where), if path
    is diverted. A diverted path holds the diverting package's own file,
    if it has one there; the files that other packages give that path are
    at the path it is diverted to. Merged /usr's guards are such diversions:
    on Debian 13, libc6 diverts /lib64/ld-linux-x86-64.so.2 but has its
    loader as /usr/lib64/ld-linux-x86-64.so.2, and no package has a file
    at the path as diverted, so the path's other name tells its owner."""
    packages, diversion = [], None
    for line in listing.splitlines():
        diverted = re.fullmatch(r"(?:diversion by (\S+)|local diversion) (from|to): (.*)", line)
        if diverted:
            if diverted[2] == "from" and diverted[3] == path:
                diversion = [diverted[1], None]
            elif diverted[2] == "to" and diversion:
                diversion[1] = diverted[3]
            continue
        listed = re.fullmatch(r"(.+?): (/.*)", line)
        if listed and listed[2] == path:
            # each of a package's architectures, of a file they share
            packages += [re.sub(r":\S+$", "", name) for name in listed[1].split(", ")]
    if diversion:
        return (diversion[0] if diversion[0] in packages else None), tuple(diversion)
    return (packages[0] if packages else None), None


def debian_package(path, sysroot):
    """The Debian package that owns path, and the root it is installed in:
    the machine's, or a sysroot with a dpkg database of its own. Unowned
    if it is none's, by any name dpkg may know it by."""
    root = "/"
    if sysroot and os.path.realpath(path).startswith(os.path.realpath(sysroot) + "/"):
        root = os.path.realpath(sysroot)
    tried, diversions = [], []
    for candidate in names(path, root):
        tried.append(candidate)
        listing = dpkg_query(root, "-S", candidate, missing_ok=True)
        owner, diversion = file_owner(listing or "", candidate)
        if owner:
            return owner, root
        if diversion:
            by, to = diversion
            diversions.append(f"{candidate} is diverted {f'by {by}' if by else 'locally'} to {to}")
    where = f" in the dpkg database of {root}" if root != "/" else ""
    raise Unowned(f"{path} is no Debian package's file{where}, as {' or '.join(tried)}"
                  + "".join(f"; {diversion}" for diversion in diversions))


def source_package(package, root="/"):
    """The Debian source package that package was built from, and its version."""
    return dpkg_query(root, "-W", "-f", "${source:Package}\t${source:Version}",
                      package).split("\t")


def license_of(source):
    """The SPDX expression of the license of what a build links in from a
    Debian source package; NOASSERTION, which the package tests refuse, for
    a source package not known here."""
    if source in LICENSES:
        return LICENSES[source]
    for pattern, spdx in RUNTIME_LICENSES:
        if re.fullmatch(pattern, source):
            return spdx
    return "NOASSERTION"


def debian_component(package, root):
    fields = dpkg_query(root, "-W", "-f",
                        "${Version}\t${Architecture}\t${source:Package}\t${source:Version}",
                        package).split("\t")
    version, arch, source, source_version = fields
    copyright_file = pathlib.Path(root, "usr/share/doc", package, "copyright")
    text = copyright_file.read_text(encoding="utf-8", errors="replace")
    quoted = urllib.parse.quote(version, safe="")
    return {
        "name": package,
        "version": version,
        "purl": f"pkg:deb/debian/{package}@{quoted}?arch={arch}",
        "license": license_of(source),
        "source": f"Debian source package {source} {source_version}",
        "sourcePackage": source,
        "sourceVersion": source_version,
        "copyright": copyright_lines(text),
        "licenseFile": str(copyright_file),
        # named the same wherever the build's sysroot is
        "licenseName": str(pathlib.Path("/usr/share/doc", package, "copyright")),
    }


# What a line of a license's text says, and a holder's does not ("Free
# Software Foundation", "not derived from licensed software"); and what a
# holder's line has.
LICENSE_TEXT = re.compile(r"permission (is hereby granted|to use)|is free software|hereby"
                          r"|redistribution and use|redistribute it|without (any )?warranty"
                          r"|licensed under|under the terms of", re.I)
HOLDER = re.compile(r"\b\d{4}\b|©|\(c\)|copyright", re.I)


def copyright_lines(text):
    """The holders a copyright file names, each once: in a machine-readable
    one (Format: ...copyright-format), the lines of each Copyright field; in
    a free-form one, the lines that begin with a copyright sign."""
    lines = []
    if re.match(r"Format:\s*\S*copyright-format", text):
        # A field's value goes on in the lines below it that begin with a
        # blank; a line of "." only stands for an empty one. Some files let
        # a license's text run on in a Copyright field, with no License field
        # between: it begins at the first line below the field's first that
        # names no year or copyright sign and speaks of what a license
        # speaks of, and it goes to the field's end. A holder's name alone,
        # however long, is no such line.
        for field in re.finditer(r"^Copyright:(.*(?:\n[ \t].*)*)", text, re.M | re.I):
            for number, line in enumerate(line.strip() for line in field[1].splitlines()):
                if number and LICENSE_TEXT.search(line) and not HOLDER.search(line):
                    break
                if line not in ("", ".") and line not in lines:
                    lines.append(line)
        return lines
    for line in text.splitlines():
        found = re.match(r"\s*(?:Copyright:)?\s*((?:Copyright\s*(?:\([cC]\)|©|\d)|\([cC]\)\s*(?:Copyright|\d)|©).*\S)", line)
        if found and found[1] not in lines:
            lines.append(found[1])
    return lines


def needed(program):
    """The libraries a dynamically linked program needs at run time, as the
    dynamic loader finds them in its cache: none for a static one."""
    dynamic = subprocess.run(["objdump", "-p", program], capture_output=True, text=True)
    if dynamic.returncode != 0:
        sys.exit(f"objdump -p {program} failed: {dynamic.stderr.strip()}")
    sonames = re.findall(r"^\s*NEEDED\s+(\S+)", dynamic.stdout, re.M)
    if not sonames:
        return []
    # The one dynamically linked program packaged is the x86-64 one; the
    # cache also lists the libraries of other architectures (i386, x32).
    if "file format elf64-x86-64" not in dynamic.stdout:
        sys.exit(f"{program} is linked dynamically, and not for x86-64, the one architecture "
                 "whose libraries are looked up here")
    # ldconfig is in /sbin, which a user's PATH on Debian leaves out.
    ldconfig = shutil.which("ldconfig") or shutil.which("ldconfig", path="/usr/sbin:/sbin")
    if not ldconfig:
        sys.exit("ldconfig, which finds the libraries the program loads, is missing")
    cache = subprocess.run([ldconfig, "-p"], capture_output=True, text=True, check=True).stdout
    known = {}
    for name, path in re.findall(r"^\s*(\S+) \(libc6,x86-64[,)][^=]*=> (\S+)$", cache, re.M):
        known.setdefault(name, path)
    missing = [soname for soname in sonames if soname not in known]
    if missing:
        sys.exit(f"{program} needs {', '.join(missing)}, which the dynamic loader can't find")
    return [known[soname] for soname in sonames]


def components(traces, program, sysroot):
    # Archive members are listed as archive(member), each archive once here;
    # the build's own objects are relative to the build folder.
    paths = {re.sub(r"\(.*\)$", "", line.strip())
             for trace in traces for line in pathlib.Path(trace).read_text().splitlines()}
    paths.discard("")
    foreign = [path for path in paths
               if not os.path.isabs(path) and pathlib.PurePath(path).parts[0] != "CMakeFiles"]
    if foreign:
        sys.exit(f"The linker read {', '.join(sorted(foreign))}, which is not the build's own "
                 "object and no Debian package's: nothing could be said of its license.")
    inputs = sorted(path for path in paths if os.path.isabs(path))
    if program:
        inputs += needed(program)
    packages = {}
    for path in inputs:
        try:
            packages[debian_package(path, sysroot)] = None
        except Unowned as unowned:
            sys.exit(f"{unowned}: nothing could be said of its license.")
    return [debian_component(*owner) for owner in sorted(packages)]


def notices(name, version, compiler_id, found):
    rule = "=" * 76
    text = [f"Third-party software in {name}", "",
            f"The program in this package, tynnyri {version}, is under the MIT license",
            "(LICENSE). It also holds code from the components below, as the build",
            "linked them in, or needs them at run time.", ""]
    if not found:
        text += ["None: nothing but the project's own code is in it.", ""]
    for number, component in enumerate(found, 1):
        text += [f"{number}. {component['name']} {component['version']}",
                 f"   {component['source']}",
                 f"   License: {component['license']}"]
        text += [f"   {line}" for line in component["copyright"][:40]]
        if len(component["copyright"]) > 40:
            text.append(f"   ... and more, in the full text below")
        text.append("")
    if any("GCC-exception" in component["license"] for component in found):
        text += [textwrap.fill(GCC_EXCEPTION.format(eligible=ELIGIBLE[compiler_id]), 76), ""]
    if any(component.get("sourcePackage") == "glibc" for component in found):
        text += [LGPL_RELINKING.format(version=version), ""]
    text += [rule, "Full license texts", rule, ""]
    shared = {}
    for component in found:
        if component["licenseFile"]:
            text += [f"--- {component['name']} {component['version']}: "
                     f"{component['licenseName']}", "",
                     pathlib.Path(component["licenseFile"]).read_text(
                         encoding="utf-8", errors="replace").rstrip(), ""]
        for spdx, common in COMMON_LICENSES.items():
            if spdx in component["license"]:
                shared[spdx] = pathlib.Path("/usr/share/common-licenses", common)
    for spdx, path in shared.items():
        text += [f"--- {spdx}: {path}", "", path.read_text().rstrip(), ""]
    return "\n".join(text)


def main():
    options = argparse.ArgumentParser()
    options.add_argument("--name", required=True)
    options.add_argument("--version", required=True)
    options.add_argument("--trace", action="append", default=[])
    options.add_argument("--compiler-id", required=True, choices=ELIGIBLE)
    options.add_argument("--program")
    options.add_argument("--sysroot")
    options.add_argument("--components", required=True)
    options.add_argument("--notices")
    options.add_argument("--crlf", action="store_true")
    args = options.parse_args()
    found = components(args.trace, args.program, args.sysroot)
    pathlib.Path(args.components).write_text(json.dumps(found, indent=2) + "\n")
    if args.notices:
        text = notices(args.name, args.version, args.compiler_id, found) + "\n"
        if args.crlf:
            text = text.replace("\n", "\r\n")
        pathlib.Path(args.notices).write_bytes(text.encode("utf-8"))


if __name__ == "__main__":
    sys.exit(main())
