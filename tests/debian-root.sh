#!/bin/sh
# Makes a clean Debian root of another architecture, for the package tests
# to install the package in, and keeps it as a tarball:
#   debian-root.sh ARCH RELEASE ROOT.tar.gz
# debootstrap lays it out with --foreign from the Debian mirror apt here is
# set up with (minbase, and man-db, for `man tynnyri`), and its second
# stage runs in the root itself: each of its programs under qemu's
# user-mode emulator, which binfmt_misc starts for that architecture's
# programs. binfmt_misc is mounted if it is missing, and qemu-user-static's
# entry for the architecture registered with the F flag, so that the
# emulator is found from inside the root. A tarball made before is kept: a
# second run makes none. Each failing step says which it is.
set -eu
arch=$1 release=$2 tarball=$3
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

if [ -s "$tarball" ]; then
    echo "Kept from an earlier run: $tarball"
    exit 0
fi
. "$(dirname "$0")/../cmake/debian-archives.sh"
mirror=$(debian_mirror)
[ -n "$mirror" ] || fail "find the mirror" "apt here is set up with no Debian mirror; set TYNNYRI_DEBIAN_MIRROR"
started=$(date +%s)
# A root's removal first unmounts what debootstrap mounted in it (/proc,
# /sys), and never leaves its file system.
remove() {
    for folder in "$@"; do
        [ -d "$folder" ] || continue
        awk -v root="$folder/" '{ gsub(/\\040/, " ", $2) } index($2, root) == 1 { print $2 }' /proc/mounts | sort -r |
            while read -r mount; do umount -l "$mount"; done
        rm -rf --one-file-system "$folder"
    done
}
# debootstrap can't make a root in a folder whose path has a blank, as a
# build folder's may: the root is made in a temporary folder, and only
# its tarball is kept in the build folder.
root=$(root_folder)
trap 'remove "$root"; rm -f "$root.log" "$tarball.part"' EXIT
# A run stopped by Ctrl-C, or by a signal it can catch, removes it too,
# once the step in progress has ended. (CTest's timeout kills it outright,
# and leaves the folder.)
trap 'exit 130' INT
trap 'exit 129' HUP
trap 'exit 143' TERM
debootstrap ${emulator:+--foreign} --variant=minbase --include=man-db --arch="$arch" \
    "$release" "$root" "$mirror" >"$root.log" 2>&1 ||
    { cat "$root.log" >&2; fail "debootstrap --foreign" "see above"; }
if [ -n "$emulator" ]; then
    chroot "$root" /debootstrap/debootstrap --second-stage >"$root.log" 2>&1 ||
        { cat "$root.log" >&2; fail "debootstrap --second-stage, under qemu-$emulator" "see above"; }
fi
chroot "$root" apt-get clean
tar --numeric-owner -czf "$tarball.part" -C "$root" . || fail "save the root" "tar could not write $tarball"
mv "$tarball.part" "$tarball"
echo "Made the $release $arch root in $(($(date +%s) - started)) s: $tarball"
