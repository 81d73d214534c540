"""What code besides the project's own a build put into its program or page,
from the build itself: the files the linker read (its --trace), the Debian
package that owns each, that package's version, source and copyright file;
and for the page, the npm packages that esbuild bundled (its metafile), with
their versions and licenses from package-lock.json.

    python3 notices.py --name NAME --version VERSION --trace LINK-INPUTS
                       [--sysroot SYSROOT] [--bundle METAFILE --lock PACKAGE-LOCK]
                       --components COMPONENTS.json [--notices NOTICES.txt [--crlf]]

COMPONENTS.json lists the components, for the SBOM; NOTICES.txt is the
third-party notices file that goes into the package, with every component's
name, version, license, copyright lines and full license texts.
"""

import argparse
import json
import os
import pathlib
import re
import subprocess
import sys
import urllib.parse

# The license of each Debian source package whose code a build links in, as
# an SPDX expression: what its copyright file says of the libraries linked,
# not of the tools built from the same source. A component from any other
# source package gets NOASSERTION, which the package tests refuse.
LICENSES = {
    "glibc": "LGPL-2.1-or-later AND BSD-3-Clause",
    "gcc-12": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "gcc-12-cross": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "gcc-mingw-w64": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "mingw-w64": "ZPL-2.1 AND MIT AND BSD-3-Clause",
    "wasi-libc": "(Apache-2.0 WITH LLVM-exception OR Apache-2.0 OR MIT) AND MIT AND BSD-2-Clause",
    "llvm-toolchain-14": "Apache-2.0 WITH LLVM-exception",
}

# The full texts Debian keeps of licenses that copyright files name only.
COMMON_LICENSES = {
    "LGPL-2.1-or-later": "LGPL-2.1",
    "GPL-3.0-or-later": "GPL-3",
    "Apache-2.0": "Apache-2.0",
}

GCC_EXCEPTION = """\
The GCC Runtime Library Exception, version 3.1, applies to libstdc++ and
libgcc: the program was compiled by GCC, an Eligible Compilation Process, so
its combination with these libraries may be conveyed under terms of the
project's choice. They ask nothing of the program's recipients."""

LGPL_RELINKING = """\
The GNU C Library is under the GNU Lesser General Public License, version
2.1 or later, and is linked statically into the program. You may get the
library's complete source, as Debian distributes the version linked in, and
the program's own source, from where you got this package: a release holds
both, beside its packages, as tynnyri-{version}.tar.gz (the program) and
Debian's source package of the C library (.dsc, .orig.tar.* and
.debian.tar.*). To relink the program with a changed C library, build it
from its source as its README says, with -DTYNNYRI_STATIC_RUNTIME=ON, with
the changed library in place of Debian's libc6-dev: installed, for x86-64;
for ARM, in the build's sysroot, or in a sysroot of your own named with
-DTYNNYRI_SYSROOT=FOLDER. Or name it to the linker with
-DCMAKE_EXE_LINKER_FLAGS."""


def run(*command):
    return subprocess.run(command, capture_output=True, text=True).stdout


def dpkg_query(root, *arguments):
    admin = ["--admindir", os.path.join(root, "var/lib/dpkg")] if root != "/" else []
    return run("dpkg-query", *admin, *arguments)


def debian_package(path, sysroot):
    """The Debian package that owns path, and the root it is installed in:
    the machine's, or a sysroot with a dpkg database of its own."""
    root = "/"
    if sysroot and os.path.realpath(path).startswith(os.path.realpath(sysroot) + "/"):
        root = os.path.realpath(sysroot)
    for candidate in dict.fromkeys([os.path.realpath(path), os.path.normpath(path)]):
        if root != "/":
            candidate = "/" + os.path.relpath(candidate, root)
        found = re.match(r"([^:\s]+)(:\S+)?: ", dpkg_query(root, "-S", candidate))
        if found:
            return found[1], root
    return None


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
        "license": LICENSES.get(source, "NOASSERTION"),
        "source": f"Debian source package {source} {source_version}",
        "sourcePackage": source,
        "sourceVersion": source_version,
        "copyright": copyright_lines(text),
        "licenseFile": str(copyright_file),
        # named the same wherever the build's sysroot is
        "licenseName": str(pathlib.Path("/usr/share/doc", package, "copyright")),
    }


def copyright_lines(text):
    lines = []
    for line in text.splitlines():
        found = re.match(r"\s*(?:Copyright:)?\s*((?:Copyright\s*(?:\([cC]\)|©|\d)|\([cC]\)\s*(?:Copyright|\d)|©).*\S)", line)
        if found and found[1] not in lines:
            lines.append(found[1])
    return lines


def npm_component(name, lock, folder):
    entry = lock["packages"][f"node_modules/{name}"]
    license_files = sorted(folder.glob(f"node_modules/{name}/LICENSE*"))
    text = license_files[0].read_text() if license_files else ""
    return {
        "name": name,
        "version": entry["version"],
        "purl": f"pkg:npm/{urllib.parse.quote(name, safe='')}@{entry['version']}",
        "license": entry.get("license", "NOASSERTION"),
        "source": f"npm package {name} {entry['version']}",
        "copyright": copyright_lines(text),
        "licenseFile": str(license_files[0]) if license_files else None,
        # where it is from, named the same wherever the build is
        "licenseName": str(license_files[0].relative_to(folder)) if license_files else None,
    }


def components(traces, sysroot, bundle, lock_path):
    # Archive members are listed as archive(member), each archive once here;
    # the project's own objects, in the build tree, have relative paths.
    paths = {re.sub(r"\(.*\)$", "", line.strip())
             for trace in traces for line in pathlib.Path(trace).read_text().splitlines()}
    packages = {}
    for path in sorted(path for path in paths if os.path.isabs(path)):
        owner = debian_package(path, sysroot)
        if owner:
            packages[owner] = None
    found = [debian_component(*owner) for owner in sorted(packages)]
    if bundle:
        lock = json.loads(pathlib.Path(lock_path).read_text())
        folder = pathlib.Path(lock_path).parent
        names = set()
        for source in json.loads(pathlib.Path(bundle).read_text())["inputs"]:
            match = re.search(r"node_modules/((?:@[^/]+/)?[^/]+)/", source)
            if match:
                names.add(match[1])
        found += [npm_component(name, lock, folder) for name in sorted(names)]
    return found


def notices(name, version, found):
    rule = "=" * 76
    text = [f"Third-party software in {name}", "",
            f"The program in this package, tynnyri {version}, is under the MIT license",
            "(LICENSE). It also holds code from the components below, as the build",
            "linked or bundled them in.", ""]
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
        text += [GCC_EXCEPTION, ""]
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
    options.add_argument("--sysroot")
    options.add_argument("--bundle")
    options.add_argument("--lock")
    options.add_argument("--components", required=True)
    options.add_argument("--notices")
    options.add_argument("--crlf", action="store_true")
    args = options.parse_args()
    found = components(args.trace, args.sysroot, args.bundle, args.lock)
    pathlib.Path(args.components).write_text(json.dumps(found, indent=2) + "\n")
    if args.notices:
        text = notices(args.name, args.version, found) + "\n"
        if args.crlf:
            text = text.replace("\n", "\r\n")
        pathlib.Path(args.notices).write_bytes(text.encode("utf-8"))


if __name__ == "__main__":
    sys.exit(main())
