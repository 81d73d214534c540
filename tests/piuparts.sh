#!/bin/sh
# Debian's piuparts on the package: it installs, runs and purges cleanly.
#   piuparts.sh FOLDER-WITH-THE-PACKAGE
# in a clean root of Debian 12 (bookworm) and of Debian 13 (trixie), each
# made from the Debian mirror that apt here is set up with;
#   piuparts.sh FOLDER-WITH-THE-PACKAGE ARCH RELEASE CLEAN-ROOT.tar.gz
# in that clean root of another architecture (debian-root.sh made it, and
# binfmt_misc runs its programs under qemu).
set -e
if [ "$(id -u)" != 0 ]; then
    echo "piuparts needs root"
    exit 77  # skipped
fi
. "$(dirname "$0")/../cmake/debian-archives.sh"
mirror=$(debian_mirror)
# Debian 13's debconf leaves this folder behind whatever is purged; the
# piuparts of Debian 13 knows it, Debian 12's doesn't.
ignore=--ignore=/var/cache/debconf/tmp.ci/
if [ $# = 4 ]; then
    echo "=== $3 on $2, under qemu"
    exec piuparts --log-level=info --arch="$2" --distribution="$3" --mirror="$mirror main" \
        --basetgz="$4" $ignore "$1"/*.deb
fi
echo "=== Debian 12 (bookworm)"
piuparts --log-level=info --distribution=bookworm --mirror="$mirror main" "$1"/*.deb
echo "=== Debian 13 (trixie)"
piuparts --log-level=info --distribution=trixie --mirror="$mirror main" $ignore "$1"/*.deb
