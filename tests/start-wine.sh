#!/bin/sh
# Readies Wine for the tests of the Windows build. The first run makes the
# prefix, which takes some seconds. Then one wineserver stays up through the
# tests, started here with nowhere to write: each run of the program takes
# a fraction of a second, and no background process of Wine's holds on to
# the standard error of a test's run.
#
# A prefix is made once for each version of Wine in the cache folder's
# wine/ (TYNNYRI_CACHE, by default ~/.cache/tynnyri; or the folder that
# TYNNYRI_WINE_PREFIX_CACHE names), and a build without a prefix of its own
# starts from a copy of it, under a lock that one build at a time holds. A
# copy that does not work (its first run fails, and again) is made anew,
# and replaces the cache's.
set -e

stop() {
    wineserver --kill 2>/dev/null 9>&- || true  # one left from earlier tests
    wineserver --wait 9>&-
}

# Wine's processes, which outlive this script, are not given the lock (9).
serve() {
    wineserver --persistent=60 </dev/null >/dev/null 2>&1 9>&-
}

run() {
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&-
}

cache=${TYNNYRI_WINE_PREFIX_CACHE:-${TYNNYRI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tynnyri}/wine}
version=$(wine --version)
[ -n "$version" ] || { echo "wine --version says nothing" >&2; exit 1; }
entry=$cache/$(printf '%s' "$version" | tr -c 'A-Za-z0-9.+~-' _)
mkdir -p "$cache"
# One build at a time copies, checks or replaces the entry.
exec 9>"$entry.lock"
flock 9

copied=
if [ -f "$WINEPREFIX/system.reg" ]; then
    :  # the build's own, made before
elif [ -f "$entry/system.reg" ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    cp -a "$entry" "$WINEPREFIX"
    copied=yes
fi

mkdir -p "$WINEPREFIX"
stop
serve
# Wine may fail to start a program now and then: it is tried once more.
if run || run; then
    [ -e "$entry/system.reg" ] && exit 0
    fresh=yes
elif [ -n "$copied" ]; then
    echo "The prefix copied from $entry does not work: making one anew." >&2
    stop
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    serve
    run || run
    fresh=yes
else
    exit 1  # Wine that fails in a prefix of its own making fails the tests
fi

if [ -n "$fresh" ]; then
    # The server writes the registry out as it ends. The entry is put in
    # place whole: copied beside it, then renamed over the one before.
    stop
    rm -rf "$entry.new"
    cp -a "$WINEPREFIX" "$entry.new"
    rm -rf "$entry"
    mv "$entry.new" "$entry"
    serve
    run || run
fi
