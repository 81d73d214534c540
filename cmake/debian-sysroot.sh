#!/bin/sh
# Makes FOLDER a sysroot that holds Debian's C library for the architecture
# ARCH (arm64, armel) at the version of this machine's own libc6-dev, with
# the Linux kernel's headers that it needs:
#   sh debian-sysroot.sh ARCH FOLDER
# apt fetches the packages from the archives it is set up with, checking
# them against their signed indexes, into a folder of the script's own: the
# machine's packages and apt's own records are left as they are. dpkg
# unpacks them into FOLDER with a database of its own, so that
#   dpkg-query --admindir=FOLDER/var/lib/dpkg -S FILE
# tells which package each file is from. A FOLDER that holds that version
# already is left as it is.
# Each failure says which step failed, and exits with its own status: 2,
# libc6-dev is not installed here; 3, the archive could not be reached;
# 4, it has not that version; 5, the packages could not be unpacked.
set -eu
arch=$1 root=$2
native=$(dpkg --print-architecture)
if ! version=$(dpkg-query -W -f '${Version}' "libc6-dev:$native" 2>/dev/null) || [ -z "$version" ]; then
  echo "libc6-dev is not installed on this machine ($native): its version is the one fetched" >&2
  exit 2
fi
held=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Version}' libc6-dev 2>/dev/null || :)
[ "$held" != "$version" ] || exit 0
echo "Fetching Debian's C library $version for $arch into $root"
work=$root.download
rm -rf "$root" "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/debs" \
         "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
set -- -q -o "APT::Architecture=$arch" -o "APT::Architectures=$arch" \
       -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" \
       -o Dir::State::status=/dev/null -o "APT::Sandbox::User=$(id -un)"
if ! apt-get "$@" update; then
  echo "The Debian archive that apt is set up with could not be reached (apt-get update)" >&2
  exit 3
fi
if ! (cd "$work/debs" && apt-get "$@" download "libc6-dev:$arch=$version" "linux-libc-dev:$arch"); then
  echo "The archive has no libc6-dev:$arch $version, or its download failed" >&2
  exit 4
fi
if ! dpkg --root="$root" --force-architecture --force-depends --force-not-root --log=/dev/null \
     --unpack "$work"/debs/*.deb; then
  echo "dpkg could not unpack the packages into $root" >&2
  exit 5
fi
rm -rf "$work"
