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
# starts from a copy of it. A copy that does not work (its first run
# fails) is made anew, and replaces the cache's.
set -e

stop() {
    wineserver --kill 2>/dev/null || true  # one left from earlier tests
    wineserver --wait
}

serve() {
    wineserver --persistent=60 </dev/null >/dev/null 2>&1
}

run() {
    wine cmd /c exit </dev/null >/dev/null 2>&1
}

cache=${TYNNYRI_WINE_PREFIX_CACHE:-${TYNNYRI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tynnyri}/wine}
entry=
copied=
fresh=
if [ -n "$cache" ]; then
    entry=$cache/$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.+~-' _)
    if [ -f "$WINEPREFIX/system.reg" ]; then
        :  # the build's own, made before
    elif [ -f "$entry/system.reg" ]; then
        rm -rf "$WINEPREFIX"
        mkdir -p "$(dirname "$WINEPREFIX")"
        cp -a "$entry" "$WINEPREFIX"
        copied=yes
    else
        fresh=yes
    fi
fi

mkdir -p "$WINEPREFIX"
stop
serve
if ! run; then
    # Wine that fails in a prefix of its own making fails the tests.
    [ -n "$copied" ] || exit 1
    echo "The prefix copied from $entry does not work: making one anew." >&2
    stop
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    serve
    run
    fresh=yes
fi

if [ -n "$entry" ] && [ -n "$fresh" ]; then
    # The server writes the registry out as it ends. The entry is put in
    # place whole, by a rename, which leaves one that another build has
    # put there meanwhile; a damaged one is moved aside first.
    stop
    mkdir -p "$cache"
    saving=$(mktemp -d "$cache/.saving-XXXXXX")
    cp -a "$WINEPREFIX/." "$saving"
    if [ -n "$copied" ]; then
        damaged=$(mktemp -d "$cache/.damaged-XXXXXX")
        mv "$entry" "$damaged/" 2>/dev/null || true
        rm -rf "$damaged"
    fi
    mv -T "$saving" "$entry" 2>/dev/null || rm -rf "$saving"
    serve
    run
fi
