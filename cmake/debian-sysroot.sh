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
# A sysroot once made is kept in the cache folder, TYNNYRI_CACHE (by default
# ~/.cache/tynnyri), under sysroots/, keyed by the architecture, both
# packages' versions and this script, and copied from there into the next
# build's FOLDER: the archives' indexes are still read each time, to find
# the versions. Its files' checksums are checked at each use; a copy that
# fails them is made anew.
# Each failure says which step failed, and exits with its own status: 3,
# the archives could not be reached; 4, none serves a version with its
# source; 5, the packages could not be unpacked.
set -eu
arch=$1 root=$2
. "$(dirname "$0")/debian-archives.sh"
held=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Version}' libc6-dev 2>/dev/null || :)
[ -z "$held" ] || exit 0
rm -rf "$root"
work=$(mktemp -d "${TMPDIR:-/tmp}/tynnyri-sysroot.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
apt_sandbox "$work" "$work/debs"
: >"$root/var/lib/dpkg/status"
set -- -q -o "APT::Architecture=$arch" -o "APT::Architectures=$arch" \
       -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" \
       -o Dir::State::status=/dev/null
# The archives apt is set up with, and of those, Debian's own, for both
# binary and source packages.
if ! apt-get "$@" update || ! debian_archives "deb deb-src" "$@" >"$work/sources.list" ||
   [ ! -s "$work/sources.list" ]; then
  echo "No Debian archive that apt is set up with could be reached (apt-get update)" >&2
  exit 3
fi
set -- "$@" -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
if ! apt-get "$@" update; then
  echo "Debian's archives could not be reached for their binary and source indexes" >&2
  exit 3
fi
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
cache=${TYNNYRI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tynnyri}/sysroots
key=$arch-$version-$headers-$(sha256sum <"$0" | cut -c1-16)
mkdir -p "$cache"
exec 9>"$cache/$key.lock"
flock 9
if [ -f "$cache/$key/sums" ] && (cd "$cache/$key" && sha256sum --check --quiet --strict sums >/dev/null 2>&1 &&
     find . -type l -printf '%p -> %l\n' | LC_ALL=C sort | cmp -s - links); then
  echo "Debian's C library $version for $arch, from $cache/$key"
  rm -rf "$root"
  mkdir -p "$root"
  (cd "$cache/$key" && find . -mindepth 1 -maxdepth 1 ! -name sums ! -name links -exec cp -a {} "$root/" \;)
  exit 0
fi
echo "Fetching Debian's C library $version for $arch into $root"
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
# Kept for the next build, whole or not at all.
rm -rf "$cache/$key" "$cache/$key.new"
cp -a "$root" "$cache/$key.new"
# The sums cover each file's bytes, and each link's target as a line of
# links, whose own sum is among them.
(cd "$cache/$key.new" && find . -type l -printf '%p -> %l\n' | LC_ALL=C sort >links &&
   find . -type f ! -name sums -print0 | LC_ALL=C sort -z | xargs -0 sha256sum >sums)
mv "$cache/$key.new" "$cache/$key"
# Sysroots of other versions or of an earlier script go, each once no build holds its lock.
for old in "$cache/$arch"-*/; do
  old=${old%/}
  [ "$old" != "$cache/$key" ] && [ -d "$old" ] || continue
  (flock -n 8 && rm -rf "$old") 8>"$old.lock" || true  # the lock file stays: see npm-packages.sh
done
