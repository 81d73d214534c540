"""Writes a package's software bill of materials, NAME.cdx.json in
CycloneDX 1.5 JSON, beside it in FOLDER: the package with its checksum, the
program in it (with each file of a zip or tarball, and its checksum), and
every component the build put into the program (as notices.py found them),
each with its version, license and package URL.

    python3 sbom.py COMPONENTS.json VERSION FOLDER PACKAGE...

The same package gives the same bytes: no time is written, and the serial
number is derived from the contents.
"""

import hashlib
import json
import pathlib
import sys
import tarfile
import urllib.parse
import uuid
import zipfile

# CycloneDX was chosen over SPDX for its package URLs and dependency graph
# in one small document, and for the validator npm has for it.
PROGRAM = "pkg:generic/tynnyri@{version}"


def files(package):
    """Each file in a zip or tarball, with its SHA-256, in the package's
    order: those of the program, its documents and, for the page, the files
    that make it an app. None for another kind of package."""
    if package.name.endswith(".zip"):
        with zipfile.ZipFile(package) as archive:
            return [(entry.filename, hashlib.sha256(archive.read(entry)).hexdigest())
                    for entry in archive.infolist() if not entry.is_dir()]
    if package.name.endswith(".tar.gz"):
        with tarfile.open(package) as archive:
            return [(entry.name, hashlib.sha256(archive.extractfile(entry).read()).hexdigest())
                    for entry in archive.getmembers() if entry.isfile()]
    return None


def bom(package, components, version):
    digest = hashlib.sha256(package.read_bytes()).hexdigest()
    listed = files(package)
    program = PROGRAM.format(version=version)
    head = {"bomFormat": "CycloneDX", "specVersion": "1.5"}
    body = {
        "version": 1,
        "metadata": {
            "component": {
                "type": "application",
                "bom-ref": package.name,
                "name": package.name,
                "version": version,
                "hashes": [{"alg": "SHA-256", "content": digest}],
            },
        },
        "components": [{
            "type": "application",
            "bom-ref": program,
            "name": "tynnyri",
            "version": version,
            "description": "barrel volume calculator with a Finnish dialogue",
            "licenses": [{"expression": "MIT"}],
            "purl": program,
            **({"components": [{
                "type": "file",
                "bom-ref": f"{package.name}/{name}",
                "name": name,
                "hashes": [{"alg": "SHA-256", "content": file_digest}],
            } for name, file_digest in listed]} if listed is not None else {}),
        }] + [{
            "type": "library",
            "bom-ref": component["purl"],
            "name": component["name"],
            "version": component["version"],
            "description": component["source"],
            "licenses": [{"expression": component["license"]}],
            "copyright": "\n".join(component["copyright"][:40]),
            "purl": component["purl"],
            # The Debian source package it was built from, as data: what a
            # release fetches the source of.
            "pedigree": {"ancestors": [{
                "type": "library",
                "name": component["sourcePackage"],
                "version": component["sourceVersion"],
                "purl": (f"pkg:deb/debian/{component['sourcePackage']}@"
                         f"{urllib.parse.quote(component['sourceVersion'], safe='')}?arch=source"),
            }]},
        } for component in components],
        "dependencies": [
            {"ref": package.name, "dependsOn": [program]},
            {"ref": program, "dependsOn": [component["purl"] for component in components]},
        ] + [{"ref": component["purl"], "dependsOn": []} for component in components],
    }
    # The serial number is derived from the document without it.
    text = json.dumps({**head, **body}, indent=2, ensure_ascii=False)
    serial = uuid.uuid5(uuid.NAMESPACE_URL, hashlib.sha256(text.encode()).hexdigest())
    return {**head, "serialNumber": f"urn:uuid:{serial}", **body}


def main(components_path, version, folder, *packages):
    components = json.loads(pathlib.Path(components_path).read_text())
    for package in map(pathlib.Path, packages):
        document = bom(package, components, version)
        path = pathlib.Path(folder, package.name + ".cdx.json")
        path.write_text(json.dumps(document, indent=2, ensure_ascii=False) + "\n")
        digest = hashlib.sha256(path.read_bytes()).hexdigest()
        pathlib.Path(f"{path}.sha256").write_text(f"{digest}  {path.name}\n")


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
