#!/bin/sh
# Readies Wine for the tests of the Windows build. The first run makes the
# prefix, which takes some seconds. Then one wineserver stays up through the
# tests, started here with nowhere to write: each run of the program takes
# a fraction of a second, and no background process of Wine's holds on to
# the standard error of a test's run.
#
# A prefix is made once for each version of Wine, and kept by scripts/cache
# in the cache folder's wine/, which checks it at each use; a build without
# a prefix of its own starts from a copy of it, as Wine changes a prefix it
# runs in. A copy that does not work (its first run fails, and again) is
# made anew, and replaces the cache's.
#   sh start-wine.sh --make ENTRY   (scripts/cache's: a new prefix in ENTRY)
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

if [ "${1:-}" = --make ]; then
    # The server writes the registry out as it ends.
    WINEPREFIX=$2
    export WINEPREFIX
    serve
    run || run || { stop; exit 1; }  # Wine that fails in a prefix of its own making fails the tests
    stop
    exit 0
fi

version=$(wine --version)
[ -n "$version" ] || { echo "wine --version says nothing" >&2; exit 1; }
cached() {  # cached [OPTION...]: the cache's prefix, copied into WINEPREFIX
    "$(dirname "$0")/../scripts/cache" get wine "$(printf '%s' "$version" | tr -c 'A-Za-z0-9.+~-' _)" \
        --input "wine=$version" --input "script=$(sha256sum <"$0" | cut -d' ' -f1)" \
        --copy-to "$WINEPREFIX" "$@" -- sh "$0" --make
}

copied=
if [ ! -f "$WINEPREFIX/system.reg" ]; then  # else the build's own, made before
    cached
    copied=yes
fi
stop
serve
# Wine may fail to start a program now and then: it is tried once more.
run || run && exit 0
[ -n "$copied" ] || exit 1
echo "The prefix copied from the cache does not work: making one anew." >&2
stop
cached --renew
serve
run || run
