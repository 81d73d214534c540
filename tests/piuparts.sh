#!/bin/sh
# Debian's piuparts on the package: in a clean root of Debian 12 (bookworm)
# and of Debian 13 (trixie), each made from the Debian mirror that apt here
# is set up with, the package installs, runs and purges cleanly. The clean
# Debian 12 root is saved, for the package test to install the package in
# too.
#   piuparts.sh FOLDER-WITH-THE-PACKAGE CLEAN-ROOT.tar.gz
set -e
if [ "$(id -u)" != 0 ]; then
    echo "piuparts needs root"
    exit 77  # skipped
fi
mirror=${TYNNYRI_DEBIAN_MIRROR:-$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' |
                                  awk '$2 == "bookworm" { print $1; exit }')}
rm -f "$2"
echo "=== Debian 12 (bookworm)"
piuparts --log-level=info --distribution=bookworm --mirror="$mirror main" --save="$2" "$1"/*.deb
# Debian 13's debconf leaves this folder behind whatever is purged; the
# piuparts of Debian 13 knows it, Debian 12's doesn't.
echo "=== Debian 13 (trixie)"
piuparts --log-level=info --distribution=trixie --mirror="$mirror main" \
    --ignore=/var/cache/debconf/tmp.ci/ "$1"/*.deb
