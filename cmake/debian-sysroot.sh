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
# scripts/cache keeps, in the cache folder's sysroots/, each sysroot, keyed
# by the architecture, both packages' versions and this script, copied from
# there into the next build's FOLDER; and the versions, keyed by the
# architecture, this script and the archives' signed InRelease files, which
# are all that is fetched each time to find them. Where no archive can be
# reached, the newest sound sysroot of the architecture and this script is
# copied, saying so.
# Each failure says which step failed, and exits with its own status: 3,
# the archives could not be reached (and no sysroot is cached); 4, none
# serves a version with its source; 5, the packages could not be unpacked.
#   sh debian-sysroot.sh --versions ARCH WORK ENTRY          (scripts/cache's)
#   sh debian-sysroot.sh --make ARCH VERSION WORK ENTRY
set -eu
here=$(dirname "$0")
. "$here/debian-archives.sh"
step=
case $1 in
  --versions) step=versions arch=$2 work=$3 entry=$4 ;;
  --make) step=make arch=$2 version=$3 work=$4 root=$5 ;;
  *)
    arch=$1 root=$2
    held=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Version}' libc6-dev 2>/dev/null || :)
    [ -z "$held" ] || exit 0
    rm -rf "$root"
    work=$(mktemp -d "${TMPDIR:-/tmp}/tynnyri-sysroot.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    chmod 755 "$work"  # for apt's user, _apt
    ;;
esac
script=$(sha256sum <"$0" | cut -c1-64)
set -- -q -o "APT::Architecture=$arch" -o "APT::Architectures=$arch" \
       -o Dir::State::status=/dev/null

# indexes: WORK/full holds the indexes of Debian's archives, among those
# apt is set up with, for both binary and source packages (any that can't
# be fetched fails), and WORK/sources.list names those archives.
indexes() {
  [ ! -e "$work/full/done" ] || return 0
  apt_sandbox "$work/full" "$work/full/debs"
  lists="Dir::State::Lists=$work/full/lists" cache="Dir::Cache=$work/full/cache"
  if ! apt-get "$@" -o "$lists" -o "$cache" --error-on=any update >"$work/log" 2>&1 ||
     ! debian_archives "deb deb-src" "$@" -o "$lists" -o "$cache" >"$work/sources.list" ||
     [ ! -s "$work/sources.list" ] ||
     ! debian apt-get "$@" --error-on=any update >"$work/log" 2>&1; then
    cat "$work/log" >&2
    echo "Debian's archives could not be reached for their binary and source indexes" >&2
    exit 3
  fi
  : >"$work/full/done"
}
# In the folder of those indexes, with those archives alone.
debian() {
  "$@" -o "Dir::State::Lists=$work/full/lists" -o "Dir::Cache=$work/full/cache" \
       -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
}

case $step in
  versions)
    indexes "$@"
    served() {  # served PACKAGE KIND APT-OPTION...: the versions of PACKAGE in the KIND indexes
      package=$1 kind=$2
      shift 2
      debian apt-cache "$@" madison "$package" | awk -F'|' -v kind="$kind" '$3 ~ kind { gsub(/ /, "", $2); print $2 }'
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
    headers=$(debian apt-cache "$@" policy "linux-libc-dev:$arch" | awk '$1 == "Candidate:" { print $2 }')
    echo "$version $headers" >"$entry/versions"
    exit 0
    ;;
  make)
    indexes "$@"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    : >"$root/var/lib/dpkg/status"
    echo "Fetching Debian's C library $version for $arch"
    if ! (cd "$work/full/debs" && debian apt-get "$@" download "libc6-dev:$arch=$version" "linux-libc-dev:$arch"); then
      echo "The download of libc6-dev:$arch $version failed" >&2
      exit 4
    fi
    # dpkg looks for programs of /usr/sbin, which a user's PATH leaves out.
    if ! PATH="$PATH:/usr/sbin:/sbin" dpkg --root="$root" --force-architecture --force-depends --force-not-root --log=/dev/null \
         --unpack "$work"/full/debs/*.deb; then
      echo "dpkg could not unpack the packages into $root" >&2
      exit 5
    fi
    exit 0
    ;;
esac

cached() {  # cached KIND NAME OPTION...: scripts/cache's entry
  kind=$1 name=$2
  shift 2
  "$here/../scripts/cache" get "$kind" "$name" --input "architecture=$arch" --input "script=$script" "$@"
}
# unreached: the newest sysroot cached, where the archives can't be reached.
unreached() {
  cached sysroots "$arch" --copy-to "$root" --unreached "Debian's archives" && exit 0
  cat "$work/log" >&2
  echo "Debian's archives could not be reached (apt-get update)" >&2
  exit 3
}
# The signed InRelease files of Debian's archives, among those apt is set
# up with, and no index: these sign the indexes, and so tell whether the
# versions are still those cached.
apt_sandbox "$work/signed"
apt-get "$@" -o "Dir::State::Lists=$work/signed/lists" -o "Dir::Cache=$work/signed/cache" \
    -o Acquire::IndexTargets::deb::Packages::DefaultEnabled=false \
    -o Acquire::IndexTargets::deb::Translations::DefaultEnabled=false \
    -o Acquire::IndexTargets::deb-src::Sources::DefaultEnabled=false \
    --error-on=any update >"$work/log" 2>&1 || unreached
signed=$(cd "$work/signed/lists" && grep -lx 'Origin: Debian' -- *InRelease 2>/dev/null | LC_ALL=C sort) ||
  unreached
signed=$(cd "$work/signed/lists" && printf '%s\n' "$signed" | xargs cat | sha256sum | cut -c1-64)
cached sysroot-versions "$arch" --fresh "InRelease=$signed" --copy-to "$work/versions" --part versions \
    -- sh "$0" --versions "$arch" "$work" || exit
read -r version headers <"$work/versions"
cached sysroots "$arch-$version-$headers" --fresh "libc6-dev=$version" --fresh "linux-libc-dev=$headers" \
    --copy-to "$root" -- sh "$0" --make "$arch" "$version" "$work"
