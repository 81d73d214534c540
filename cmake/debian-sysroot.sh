#!/bin/sh
# Makes FOLDER a sysroot that holds Debian's C library for the architecture
# ARCH (amd64, arm64, armel), with the Linux kernel's headers that it needs:
#   sh debian-sysroot.sh ARCH FOLDER
# The C library is libc6-dev at the newest version that Debian's archives,
# among those apt is set up with, serve both for ARCH and as source: a
# release must carry the source of the library it links statically. It
# does not follow the version this machine has installed, which may be one
# the archives serve no longer, or not for every architecture.
# apt fetches the indexes and packages, checking them against their signed
# Release files, into a temporary folder of the script's own, as its
# unprivileged user _apt when the script runs as root: the machine's packages
# and apt's own records are left as they are. dpkg unpacks them into FOLDER
# with a database of its own, so that
#   dpkg-query --admindir=FOLDER/var/lib/dpkg -S FILE
# tells which package each file is from. A FOLDER that holds a libc6-dev
# already is left as it is: the build keeps the library it first linked.
# A sysroot once made is kept by scripts/cache in the cache folder's
# sysroots/, keyed by the architecture, both packages' versions and this
# script, and copied from there into the next build's FOLDER: the archives'
# indexes are still read each time, to find the versions. Where no archive
# can be reached, the newest sound sysroot of the architecture and this
# script is copied, saying so.
# Each failure says which step failed, and exits with its own status: 3,
# the archives could not be reached (and no sysroot is cached); 4, none
# serves a version with its source; 5, the packages could not be unpacked.
#   sh debian-sysroot.sh --make ARCH VERSION WORK ENTRY   (scripts/cache's)
set -eu
here=$(dirname "$0")
. "$here/debian-archives.sh"
making=
if [ "$1" = --make ]; then
  making=yes arch=$2 version=$3 work=$4 root=$5
else
  arch=$1 root=$2
  held=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Version}' libc6-dev 2>/dev/null || :)
  [ -z "$held" ] || exit 0
  rm -rf "$root"
  work=$(mktemp -d "${TMPDIR:-/tmp}/tynnyri-sysroot.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  apt_sandbox "$work" "$work/debs"
fi
set -- -q -o "APT::Architecture=$arch" -o "APT::Architectures=$arch" \
       -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" \
       -o Dir::State::status=/dev/null
cached() {  # cached NAME OPTION...: scripts/cache's entry, copied into FOLDER
  name=$1
  shift
  "$here/../scripts/cache" get sysroots "$name" --input "architecture=$arch" \
    --input "script=$(sha256sum <"$0" | cut -c1-64)" --copy-to "$root" "$@"
}
# unreached WHAT: the newest sysroot cached, where WHAT can't be reached.
unreached() {
  cached "$arch" --unreached "$1" && exit 0
  cat "$work/log" >&2
  echo "$1 could not be reached (apt-get update)" >&2
  exit 3
}
# The archives apt is set up with, and of those, Debian's own, for both
# binary and source packages; any index that can't be fetched fails.
if [ -z "$making" ]; then
  if ! apt-get "$@" --error-on=any update >"$work/log" 2>&1 ||
     ! debian_archives "deb deb-src" "$@" >"$work/sources.list" || [ ! -s "$work/sources.list" ]; then
    unreached "Debian's archives"
  fi
fi
set -- "$@" -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
if [ -n "$making" ]; then
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  : >"$root/var/lib/dpkg/status"
  echo "Fetching Debian's C library $version for $arch"
  if ! (cd "$work/debs" && apt-get "$@" download "libc6-dev:$arch=$version" "linux-libc-dev:$arch"); then
    echo "The download of libc6-dev:$arch $version failed" >&2
    exit 4
  fi
  # dpkg looks for programs of /usr/sbin, which a user's PATH leaves out.
  if ! PATH="$PATH:/usr/sbin:/sbin" dpkg --root="$root" --force-architecture --force-depends --force-not-root --log=/dev/null \
       --unpack "$work"/debs/*.deb; then
    echo "dpkg could not unpack the packages into $root" >&2
    exit 5
  fi
  exit 0
fi
apt-get "$@" --error-on=any update >"$work/log" 2>&1 ||
  unreached "Debian's archives, for their binary and source indexes,"
served() {  # served PACKAGE KIND APT-OPTION...: the versions of PACKAGE in the KIND indexes
  package=$1 kind=$2
  shift 2
  apt-cache "$@" madison "$package" | awk -F'|' -v kind="$kind" '$3 ~ kind { gsub(/ /, "", $2); print $2 }'
}
version=
for candidate in $(served libc6-dev Packages "$@"); do
  if served glibc Sources "$@" | grep -qxF "$candidate" &&
     { [ -z "$version" ] || dpkg --compare-versions "$candidate" gt "$version"; }; then
    version=$candidate
  fi
done
if [ -z "$version" ]; then
  echo "Debian's archives serve no libc6-dev:$arch whose glibc source they serve too" >&2
  exit 4
fi
headers=$(apt-cache "$@" policy "linux-libc-dev:$arch" | awk '$1 == "Candidate:" { print $2 }')
cached "$arch-$version-$headers" --fresh "libc6-dev=$version" --fresh "linux-libc-dev=$headers" -- sh "$0" --make "$arch" "$version" "$work"
