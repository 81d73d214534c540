# How the project's scripts fetch from Debian's archives with apt, leaving
# the machine's apt as it is: sourced (in sh or bash) by the scripts that
# fetch from them or make a Debian root.

# apt_sandbox WORK FOLDER...: makes WORK a folder of apt's lists
# (WORK/lists) and cache (WORK/cache) for a run of apt of the script's own
# (Dir::State::Lists, Dir::Cache), with each FOLDER that apt downloads into.
# Run as root, apt downloads as its own user, _apt, with no other rights:
# the folders it downloads into are that user's, in a folder it can reach.
apt_sandbox() {
  apt_sandbox_work=$1
  shift
  mkdir -p "$apt_sandbox_work/lists/partial" "$apt_sandbox_work/cache/archives/partial" "$@"
  chmod 755 "$apt_sandbox_work"
  if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
    chown -R _apt "$apt_sandbox_work/lists" "$apt_sandbox_work/cache" "$@"
  fi
}

# debian_archives "KIND..." APT-OPTION...: a sources.list, on standard
# output, with a line of each KIND (deb, deb-src) for each of Debian's own
# archives among those whose indexes apt, run with APT-OPTIONs, has: those
# whose signed Release file says "Origin: Debian". apt knows them, and
# their origins, from whichever lists it reads (deb822 .sources or one-line
# sources.list). Nothing, where it has none.
debian_archives() {
  debian_archives_kinds=$1
  shift
  apt-get "$@" indextargets --format '$(ORIGIN)|$(REPO_URI)|$(RELEASE)|$(COMPONENT)' |
    awk -F'|' -v kinds="$debian_archives_kinds" '$1 == "Debian" {
      archive = "[signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] " $2 " " $3 " " $4
      count = split(kinds, kind, " ")
      for (i = 1; i <= count; i++) print kind[i] " " archive
    }' | sort -u
}

# debian_mirror: the address of the Debian mirror that apt here is set up
# with (its main archive, not the security or updates archive), from which
# mmdebstrap makes a root of any release; or TYNNYRI_DEBIAN_MIRROR, where
# that is set. Nothing, where apt has none.
debian_mirror() {
  if [ -n "${TYNNYRI_DEBIAN_MIRROR:-}" ]; then
    echo "$TYNNYRI_DEBIAN_MIRROR"
    return
  fi
  apt-get indextargets --format '$(ORIGIN)|$(REPO_URI)|$(RELEASE)' |
    awk -F'|' '$1 == "Debian" && $3 !~ /[-\/]/ { print $2; exit }'
}

# root_folder: a new empty folder, on standard output, for mmdebstrap to
# make a root in: under TMPDIR, or under /tmp where TMPDIR is unset or its
# path has a blank, as mmdebstrap can't make a root in such a path.
root_folder() {
  case ${TMPDIR:-/tmp} in
    *" "*) mktemp -d /tmp/tynnyri-root.XXXXXX ;;
    *) mktemp -d "${TMPDIR:-/tmp}/tynnyri-root.XXXXXX" ;;
  esac
}
