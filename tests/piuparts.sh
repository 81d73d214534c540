#!/bin/sh
# Debian's piuparts on the package: in a clean Debian 12 root, made from the
# Debian mirror that apt here is set up with, the package installs, runs and
# purges cleanly. The clean root is saved, for the package test to install
# the package in too.
#   piuparts.sh FOLDER-WITH-THE-PACKAGE CLEAN-ROOT.tar.gz
set -e
if [ "$(id -u)" != 0 ]; then
    echo "piuparts needs root"
    exit 77  # skipped
fi
mirror=${TYNNYRI_DEBIAN_MIRROR:-$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' |
                                  awk '$2 == "bookworm" { print $1; exit }')}
rm -f "$2"
exec piuparts --log-level=info --distribution=bookworm --mirror="$mirror main" --save="$2" "$1"/*.deb
