#!/bin/sh
# Puts the npm packages that package-lock.json pins where a build finds
# them: FOLDER/node_modules, a link to one install of them that every build
# on this machine shares, made once by `npm ci` (no package's install script
# run) and kept by scripts/cache in the cache folder's npm/.
#   sh npm-packages.sh WEB-FOLDER FOLDER NODE NPM
# An install is keyed by all it is made from: package.json, package-lock.json,
# the versions of Node.js and npm, and this script. It runs at every build,
# which so finds its install checked, and made again if it has gone; the
# link is the build folder's use of it, which keeps it in the cache.
#   sh npm-packages.sh --make WEB-FOLDER NPM ENTRY   (scripts/cache's)
set -eu
if [ "$1" = --make ]; then
  web=$2 npm=$3 entry=$4
  downloads=$(mktemp -d "${TMPDIR:-/tmp}/tynnyri-npm.XXXXXX")
  trap 'rm -rf "$downloads"' EXIT
  cp "$web/package.json" "$web/package-lock.json" "$entry/"
  cd "$entry"
  "$npm" ci --ignore-scripts --no-audit --no-fund --cache "$downloads"
  exit
fi
web=$1 folder=$2 node=$3 npm=$4
sum() { sha256sum <"$1" | cut -c1-64; }
mkdir -p "$folder"
"$(dirname "$0")/../scripts/cache" get npm packages \
  --input "package.json=$(sum "$web/package.json")" \
  --input "package-lock.json=$(sum "$web/package-lock.json")" \
  --input "node=$("$node" --version)" --input "npm=$("$npm" --version)" \
  --input "script=$(sum "$0")" \
  --link-to "$folder/node_modules" --part node_modules -- sh "$0" --make "$web" "$npm"
# FOLDER/linked names the install, and changes only with it, so that what
# is made from the packages is made again only then.
readlink "$folder/node_modules" >"$folder/linked.new"
if cmp -s "$folder/linked.new" "$folder/linked"; then
  rm "$folder/linked.new"
else
  mv "$folder/linked.new" "$folder/linked"
fi
