#!/bin/sh
# Gives a clean Debian root of RELEASE for ARCH, as a tarball:
#   debian-root.sh ARCH RELEASE ROOT.tar.gz [PACKAGE...]
# mmdebstrap makes it from the Debian mirror that apt here is set up with,
# of the minbase variant (Debian's Essential packages and apt, with a
# merged /usr, as debootstrap's minbase); with PACKAGEs, apt-get then
# installs those in it, without what they only recommend (the package
# tests' roots take man-db, for `man tynnyri`).
#
# Each root is made once and kept in the cache folder, TYNNYRI_CACHE (by
# default ~/.cache/tynnyri), under debian-roots/, keyed by all it is made
# from: the release, the architecture, the variant, the packages added,
# the versions of mmdebstrap and of apt here, this script, and the mirror's
# signed index of the release (its InRelease file, fetched each time), so
# that a new point release, or any other change, makes a new root. A root
# with PACKAGEs is made from the minbase one's entry, which is kept too:
# the README's clean root, piuparts' and the package tests' roots share it.
# ROOT.tar.gz is a copy of the entry, which the cache may then let go.
# An entry is made under a lock of its own, so that a second build that
# needs it waits and takes the first one's, and is moved in whole, its
# sha256 beside it; it is checked at each use, and one that fails the
# check is made anew. Once the entries take more than TYNNYRI_CACHE_MAX_MB
# (4096 by default), the least recently used go, but none in use.
#
# Another architecture's root runs its programs under qemu's user-mode
# emulator, which binfmt_misc starts for that architecture's programs:
# binfmt_misc is mounted if it is missing, and qemu-user-static's entry for
# the architecture registered with the F flag, so that the emulator is
# found from inside the root. Each failing step says which it is.
set -eu
if [ $# -lt 3 ]; then
    echo "usage: debian-root.sh ARCH RELEASE ROOT.tar.gz [PACKAGE...]" >&2
    exit 2
fi
arch=$1 release=$2 tarball=$3
shift 3
if [ "$(id -u)" != 0 ]; then
    echo "Making a Debian root needs root"
    exit 77  # skipped, as the tests that install the package in it are
fi
fail() { echo "$release $arch root, step \"$1\" failed: $2" >&2; exit 1; }

case $arch in
    "$(dpkg --print-architecture)") emulator= ;;  # runs here as it is
    arm64) emulator=aarch64 ;;
    armhf | armel) emulator=arm ;;
    *) fail "choose the emulator" "no qemu emulator is known for $arch" ;;
esac
binfmt=/proc/sys/fs/binfmt_misc
if [ -n "$emulator" ] && [ ! -e $binfmt/register ]; then
    # A root made beside this one may have mounted it just now.
    mount -t binfmt_misc binfmt_misc $binfmt || [ -e $binfmt/register ] ||
        fail "mount binfmt_misc" "this machine can't mount binfmt_misc at $binfmt, with which the kernel starts qemu for $arch programs"
fi
if [ -n "$emulator" ] && [ ! -e $binfmt/qemu-$emulator ]; then
    entry=/usr/lib/binfmt.d/qemu-$emulator.conf
    [ -r "$entry" ] || fail "register qemu-$emulator" "$entry is missing (on Debian: apt-get install qemu-user-static)"
    case $(cat "$entry") in
        *F) ;;
        *) fail "register qemu-$emulator" "$entry lacks the F flag, without which a root can't find the emulator" ;;
    esac
    cat "$entry" >$binfmt/register 2>/dev/null || [ -e $binfmt/qemu-$emulator ] ||
        fail "register qemu-$emulator" "the kernel refused $entry"
fi
[ -z "$emulator" ] || grep -qx enabled $binfmt/qemu-$emulator ||
    fail "register qemu-$emulator" "binfmt_misc's entry qemu-$emulator is disabled"
[ -z "$emulator" ] || grep -q '^flags: .*F' $binfmt/qemu-$emulator ||
    fail "register qemu-$emulator" "binfmt_misc's entry qemu-$emulator was registered without the F flag, so a root can't find the emulator"

command -v mmdebstrap >/dev/null ||
    fail "find mmdebstrap" "mmdebstrap is missing (on Debian: apt-get install mmdebstrap)"
here=$(dirname "$0")
. "$here/../cmake/debian-archives.sh"
mirror=$(debian_mirror)
[ -n "$mirror" ] || fail "find the mirror" "apt here is set up with no Debian mirror; set TYNNYRI_DEBIAN_MIRROR"
cache=${TYNNYRI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tynnyri}/debian-roots
mkdir -p "$cache" || fail "make the cache folder" "$cache can't be made"

# What the roots are made in (the cache's and build folder's paths may
# have blanks, in which mmdebstrap, as debootstrap, can't make a root), and
# what a run stopped by a signal it can catch removes, once the step in
# progress has ended. (CTest's timeout kills it outright, and leaves it.)
# A folder's removal first unmounts what was mounted in it, and never
# leaves its file system.
works=
remove() {
    for folder in "$@"; do
        [ -d "$folder" ] || continue
        awk -v root="$folder/" '{ gsub(/\\040/, " ", $2) } index($2, root) == 1 { print $2 }' /proc/mounts | sort -r |
            while read -r mount; do umount -l "$mount"; done
        rm -rf --one-file-system "$folder"
    done
}
trap 'remove $works; rm -f "$tarball.part"' EXIT
trap 'exit 130' INT
trap 'exit 129' HUP
trap 'exit 143' TERM
new_work() {
    work=$(root_folder)
    works="$works $work"
}

# The release's InRelease, as the mirror serves it now, fetched by apt
# (as its user _apt) into a folder of the script's own.
new_work
apt_sandbox "$work"
mirror=${mirror%/}
/usr/lib/apt/apt-helper download-file "$mirror/dists/$release/InRelease" "$work/lists/InRelease" \
    >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "fetch InRelease" "$mirror/dists/$release/InRelease could not be fetched"; }
signed=$(sha256sum <"$work/lists/InRelease" | cut -d' ' -f1)
# The release's security and updates archives too, where apt here has
# them, as a Debian system that its installer set up takes their packages
# (a browser's security release, say); their InRelease files are keyed too.
updates=$(debian_archives deb | awk -v release="$release" '$4 == release "-security" || $4 == release "-updates"')
updates_signed=$(printf '%s\n' "$updates" | while read -r _ _ uri suite _; do
    [ -n "$suite" ] || continue
    /usr/lib/apt/apt-helper download-file "${uri%/}/dists/$suite/InRelease" "$work/lists/$suite" \
        >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
    echo "InRelease $suite $(sha256sum <"$work/lists/$suite" | cut -d' ' -f1)"
done) || fail "fetch InRelease" "the release's security or updates archive could not be reached"
remove "$work"

version() { dpkg-query -W -f '${Version}' "$1" 2>/dev/null || echo unknown; }
inputs="release $release
architecture $arch
variant minbase
mmdebstrap $(version mmdebstrap)
apt $(version apt)
InRelease $signed${updates_signed:+
$updates_signed}
script $(sha256sum <"$0" | cut -d' ' -f1)"
key() { printf '%s\n' "$1" | sha256sum | cut -c1-16; }
base=$release-$arch-minbase-$(key "$inputs")
name=$base
if [ $# -gt 0 ]; then
    packages=$(printf '%s\n' "$@" | LC_ALL=C sort -u | tr '\n' ' ')
    packages=${packages% }
    name=$release-$arch-minbase+$(echo "$packages" | tr ' ' +)-$(key "$inputs
packages $packages")
    # A long list (CI's own root) is named by its count, as a file's name
    # can't hold it: the key and the .key file still hold every package.
    [ ${#name} -le 200 ] || name=$release-$arch-minbase+$#-packages-$(key "$inputs
packages $packages")
fi

sound() {  # sound NAME: the entry is whole, its tarball as its sha256 says
    [ -s "$cache/$1.tar.gz" ] && [ -s "$cache/$1.sha256" ] &&
        (cd "$cache" && sha256sum --check --status --strict "$1.sha256")
}
# keep NAME FILE: FILE becomes the entry NAME, whole or not at all.
# Its sha256 is of FILE, so that a copy cut short fails the check. (Each
# step is chained: set -e holds in no function called with ||.)
keep() {
    sum=$(sha256sum <"$2" | cut -d' ' -f1) &&
    cp "$2" "$cache/$1.tar.gz.part" &&
    echo "$sum  $1.tar.gz" >"$cache/$1.sha256.part" &&
    { printf '%s\n' "$inputs"; [ "$1" = "$base" ] || echo "packages $packages"; } >"$cache/$1.key" &&
    rm -f "$cache/$1.sha256" &&
    mv "$cache/$1.tar.gz.part" "$cache/$1.tar.gz" &&
    mv "$cache/$1.sha256.part" "$cache/$1.sha256"
}
# lock FD NAME: the entry's lock, taken on descriptor FD; another build
# that holds it is making the same root, whose result this one then takes.
lock() {
    eval "exec $1>\"\$cache/\$2.lock\""
    if ! flock -n "$1"; then
        echo "Waiting for another build, which is making the same root ($2)"
        flock "$1"
    fi
}

make_base() {
    new_work
    started=$(date +%s)
    echo "Making the $release $arch root with mmdebstrap, from $mirror"
    # The hook merges /usr as the root is laid out, as debootstrap does,
    # and so takes usr-is-merged rather than usrmerge, which brings perl.
    # mmdebstrap is given the standard descriptors alone, not those that
    # CTest or this script's locks hold open: it hands apt a pipe that a
    # shell command writes to by its number, which dash can't name above 9.
    # (perl is mmdebstrap's own.)
    # The security and updates archives' lines come on standard input ("-").
    printf '%s\n' "$updates" | TMPDIR=$work perl -MPOSIX -e 'POSIX::close($_) for 3 .. 1023; exec @ARGV or die "$ARGV[0]: $!\n"' \
        mmdebstrap --mode=root --variant=minbase --architectures="$arch" \
        --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr \
        "$release" "$work/root.tar.gz" "$mirror" ${updates:+-} >"$work/log" 2>&1 ||
        { cat "$work/log" >&2; fail "mmdebstrap${emulator:+, under qemu-$emulator}" "see above"; }
    keep "$base" "$work/root.tar.gz" || fail "keep the root" "it could not be written in $cache"
    echo "Made the $release $arch root in $(($(date +%s) - started)) s: $cache/$base.tar.gz"
    remove "$work"
}

make_with_packages() {
    new_work
    started=$(date +%s)
    echo "Adding $packages to the $release $arch root"
    root=$work/root
    mkdir "$root"
    tar --numeric-owner -xzf "$cache/$base.tar.gz" -C "$root" || fail "unpack the root" "$cache/$base.tar.gz"
    # The root's own resolv.conf is put back once apt has fetched.
    cp -a "$root/etc/resolv.conf" "$work/resolv.conf" 2>/dev/null || :
    rm -f "$root/etc/resolv.conf"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    mount -t proc proc "$root/proc"
    mount --bind /dev "$root/dev"
    # shellcheck disable=SC2086 # one word each
    { chroot "$root" apt-get update &&
      chroot "$root" env DEBIAN_FRONTEND=noninteractive \
          apt-get install --yes --no-install-recommends $packages &&
      chroot "$root" apt-get clean; } >"$work/log" 2>&1 ||
        { cat "$work/log" >&2; fail "apt-get install $packages${emulator:+, under qemu-$emulator}" "see above"; }
    umount "$root/dev" "$root/proc"
    # As the minbase root has them: no indexes, its own resolv.conf.
    rm -rf "$root"/var/lib/apt/lists/* "$root/etc/resolv.conf"
    if [ -e "$work/resolv.conf" ] || [ -L "$work/resolv.conf" ]; then
        mv "$work/resolv.conf" "$root/etc/resolv.conf"
    fi
    mkdir "$root/var/lib/apt/lists/partial"
    tar --numeric-owner -czf "$work/root.tar.gz" -C "$root" . || fail "save the root" "tar could not write it"
    keep "$name" "$work/root.tar.gz" || fail "keep the root" "it could not be written in $cache"
    echo "Added $packages in $(($(date +%s) - started)) s: $cache/$name.tar.gz"
    remove "$work"
}

# An entry once used is the newest; the oldest go first.
used() { touch "$cache/$1.key" 2>/dev/null || :; }

lock 9 "$name"
if sound "$name"; then
    echo "Taken from the cache: $cache/$name.tar.gz"
else
    [ ! -e "$cache/$name.tar.gz" ] || echo "The cache's $name.tar.gz fails its check: made anew"
    if [ "$name" != "$base" ]; then
        lock 8 "$base"
        if sound "$base"; then
            echo "The $release $arch minbase root, from the cache: $cache/$base.tar.gz"
        else
            [ ! -e "$cache/$base.tar.gz" ] || echo "The cache's $base.tar.gz fails its check: made anew"
            make_base
        fi
        used "$base"
        make_with_packages
        exec 8>&-
    else
        make_base
    fi
fi
used "$name"

mkdir -p "$(dirname "$tarball")"
cp --reflink=auto "$cache/$name.tar.gz" "$tarball.part" || fail "place the root" "$tarball could not be written"
mv -f "$tarball.part" "$tarball"

# What a run killed while it kept an entry left of it goes, once no build
# holds its lock. Then the least recently used entries go while the
# entries take more than the bound; each under its lock, so none that a
# build is using or making.
for part in $(cd "$cache" && ls -1 -- *.part 2>/dev/null); do
    old=${part%.part}
    old=${old%.tar.gz}
    old=${old%.sha256}
    (flock -n 7 && rm -f "$cache/$part") 7>"$cache/$old.lock" || :
done
bound=${TYNNYRI_CACHE_MAX_MB:-4096}
size() { du -smc "$cache"/*.tar.gz 2>/dev/null | tail -n 1 | cut -f1; }
for old in $(cd "$cache" && ls -1tr -- *.key 2>/dev/null); do
    [ "$(size)" -gt "$bound" ] || break
    old=${old%.key}
    (flock -n 7 && rm -f "$cache/$old.tar.gz" "$cache/$old.sha256" "$cache/$old.key" &&
        echo "Removed from the cache, as the least recently used: $old") 7>"$cache/$old.lock" || :
done
