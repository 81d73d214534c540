#!/bin/sh
# Debian's piuparts on the package: it installs, runs and purges cleanly,
# in a clean minbase root of each RELEASE for ARCH:
#   piuparts.sh FOLDER-WITH-THE-PACKAGE ROOTS-FOLDER ARCH RELEASE...
# Each root is debian-root.sh's, which the README's clean root and the
# package tests' roots are made from too, placed in ROOTS-FOLDER and given
# to piuparts as its base (--basetgz), so that piuparts makes none of its
# own; another architecture's runs its programs under qemu, as binfmt_misc
# starts it.
set -e
if [ "$(id -u)" != 0 ]; then
    echo "piuparts needs root"
    exit 77  # skipped
fi
packages=$1 roots=$2 arch=$3
shift 3
here=$(dirname "$0")
. "$here/../cmake/debian-archives.sh"
mirror=$(debian_mirror)
for release in "$@"; do
    echo "=== $release on $arch"
    base=$roots/$release-$arch-minbase.tar.gz
    sh "$here/debian-root.sh" "$arch" "$release" "$base"
    # Debian 13's debconf leaves this folder behind whatever is purged; the
    # piuparts of Debian 13 knows it, Debian 12's doesn't.
    ignore=
    [ "$release" = bookworm ] || ignore=--ignore=/var/cache/debconf/tmp.ci/
    # No upgrade test: it is from the package's version in the release,
    # which has none; piuparts would only find that out in a second root.
    piuparts --log-level=info --arch="$arch" --distribution="$release" --mirror="$mirror main" \
        --basetgz="$base" --no-upgrade-test $ignore "$packages"/*.deb
done
