#!/bin/sh
# Gives a clean Debian root of RELEASE for ARCH, as a tarball:
#   debian-root.sh ARCH RELEASE ROOT.tar.gz [PACKAGE...]
# mmdebstrap makes it from the Debian mirror that apt here is set up with,
# of the minbase variant (Debian's Essential packages and apt, with a
# merged /usr, as debootstrap's minbase); with PACKAGEs, apt-get then
# installs those in it, without what they only recommend (the package
# tests' roots take man-db, for `man tynnyri`).
#
# Each root is made once and kept by scripts/cache in the cache folder's
# debian-roots/, keyed by all it is made from: the release, the
# architecture, the variant, the packages added, the versions of mmdebstrap
# and of apt here, this script, and the mirror's signed indexes of the
# release and of its security and updates archives where apt here has
# them (their InRelease files, fetched each time), so that a new point
# release, or any other change, makes a new root. A root with PACKAGEs is
# made from the minbase one's entry, which is kept too: the README's clean
# root, piuparts' and the package tests' roots share it. ROOT.tar.gz is a
# copy of the entry, which the cache may then let go. Where the mirror
# can't be reached, the newest sound root of the same other inputs is
# taken, saying so; one that is not cached can't be made then.
#   debian-root.sh --make ARCH RELEASE SIGNED [PACKAGE...] ENTRY   (scripts/cache's)
#
# Another architecture's root runs its programs under qemu's user-mode
# emulator, which binfmt_misc starts for that architecture's programs:
# binfmt_misc is mounted if it is missing, and qemu-user-static's entry for
# the architecture registered with the F flag, so that the emulator is
# found from inside the root. Each failing step says which it is.
set -eu
making=
if [ "${1:-}" = --make ]; then
    making=yes
    shift
    arch=$1 release=$2 signed=$3
    shift 3
    # The entry's folder, the last argument, is where the tarball goes.
    count=$# index=0
    for package do
        index=$((index + 1))
        if [ "$index" -lt "$count" ]; then set -- "$@" "$package"; else entry=$package; fi
    done
    shift "$count"
    tarball=$entry/root.tar.gz
    set -- "$arch" "$release" "$tarball" "$@"
fi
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

# The release's security and updates archives too, where apt here has
# them, as a Debian system that its installer set up takes their packages
# (a browser's security release, say).
updates=$(debian_archives deb | awk -v release="$release" '$4 == release "-security" || $4 == release "-updates"')
# The release's InRelease, and those of its security and updates archives,
# as the mirror serves them now, fetched by apt (as its user _apt) into a
# folder of the script's own: SIGNED is the sha256 of them all; none where
# one of them can't be reached.
mirror=${mirror%/}
if [ -z "$making" ]; then
    new_work
    apt_sandbox "$work"
    if /usr/lib/apt/apt-helper download-file "$mirror/dists/$release/InRelease" "$work/lists/InRelease" \
           >"$work/log" 2>&1 &&
       updates_signed=$(printf '%s\n' "$updates" | while read -r _ _ uri suite _; do
           [ -n "$suite" ] || continue
           /usr/lib/apt/apt-helper download-file "${uri%/}/dists/$suite/InRelease" "$work/lists/$suite" \
               >"$work/log" 2>&1 || exit 1
           echo "$suite $(sha256sum <"$work/lists/$suite" | cut -d' ' -f1)"
       done); then
        signed=$({ sha256sum <"$work/lists/InRelease"; printf '%s\n' "$updates_signed"; } |
            sha256sum | cut -d' ' -f1)
    else
        signed=
    fi
    remove "$work"
fi

version() { dpkg-query -W -f '${Version}' "$1" 2>/dev/null || echo unknown; }
packages=$(printf '%s\n' "$@" | LC_ALL=C sort -u | tr '\n' ' ')
packages=${packages% }
base=$release-$arch-minbase
if [ -z "$packages" ]; then
    name=$base
elif [ ${#packages} -le 64 ]; then
    name=$base+$(echo "$packages" | tr ' ' +)
else
    name=$base+$#-packages  # a name of its own would be too long
fi
# root NAME DESTINATION [PACKAGE...]: the entry NAME (of the minbase root
# with PACKAGEs added) copied to DESTINATION.
root() {
    root_name=$1 destination=$2
    shift 2
    root_packages=$(printf '%s\n' "$@" | LC_ALL=C sort -u | tr '\n' ' ')
    set -- --copy-to "$destination" --part root.tar.gz -- sh "$0" --make "$arch" "$release" "$signed" "$@"
    if [ -n "$signed" ]; then
        set -- --fresh "InRelease=$signed" "$@"
    else
        set -- --unreached "the Debian mirror, $mirror," "$@"
    fi
    "$here/../scripts/cache" get debian-roots "$root_name" --input "release=$release" \
        --input "architecture=$arch" --input variant=minbase --input "packages=${root_packages% }" \
        --input "mmdebstrap=$(version mmdebstrap)" --input "apt=$(version apt)" \
        --input "script=$(sha256sum <"$0" | cut -d' ' -f1)" "$@" ||
        if [ -n "$signed" ]; then
            fail "make the root" "see above"
        else
            fail "take the root from the cache" "a root can be made only from the mirror"
        fi
}

make_base() {
    new_work
    started=$(date +%s)
    echo "Making the $release $arch root with mmdebstrap, from $mirror"
    # The hook merges /usr as the root is laid out, as debootstrap does,
    # and so takes usr-is-merged rather than usrmerge, which brings perl.
    # mmdebstrap is given the standard descriptors alone, not those that
    # CTest or the cache's locks hold open: it hands apt a pipe that a
    # shell command writes to by its number, which dash can't name above 9.
    # (perl is mmdebstrap's own.) The security and updates archives' lines
    # come on standard input ("-").
    printf '%s\n' "$updates" | TMPDIR=$work perl -MPOSIX -e 'POSIX::close($_) for 3 .. 1023; exec @ARGV or die "$ARGV[0]: $!\n"' \
        mmdebstrap --mode=root --variant=minbase --architectures="$arch" \
        --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr \
        "$release" "$work/root.tar.gz" "$mirror" ${updates:+-} >"$work/log" 2>&1 ||
        { cat "$work/log" >&2; fail "mmdebstrap${emulator:+, under qemu-$emulator}" "see above"; }
    mv "$work/root.tar.gz" "$tarball"
    echo "Made the $release $arch root in $(($(date +%s) - started)) s"
    remove "$work"
}

make_with_packages() {
    new_work
    started=$(date +%s)
    root "$base" "$work/base.tar.gz"
    echo "Adding $packages to the $release $arch root"
    root=$work/root
    mkdir "$root"
    tar --numeric-owner -xzf "$work/base.tar.gz" -C "$root" || fail "unpack the root" "$work/base.tar.gz"
    rm "$work/base.tar.gz"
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
    tar --numeric-owner -czf "$tarball" -C "$root" . || fail "save the root" "tar could not write it"
    echo "Added $packages in $(($(date +%s) - started)) s"
    remove "$work"
}

if [ -n "$making" ]; then
    if [ -z "$packages" ]; then make_base; else make_with_packages; fi
else
    root "$name" "$tarball" "$@"
fi
