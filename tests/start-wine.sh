#!/bin/sh
# Readies Wine for the tests of the Windows build. The first run makes the
# prefix, which takes some seconds. Then one wineserver stays up through the
# tests, started here with nowhere to write: each run of the program takes
# a fraction of a second, and no background process of Wine's holds on to
# the standard error of a test's run.
set -e
mkdir -p "$WINEPREFIX"
wineserver --kill 2>/dev/null || true  # one left from earlier tests
wineserver --wait
wineserver --persistent=60 </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
