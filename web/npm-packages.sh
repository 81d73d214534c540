#!/bin/sh
# Puts the npm packages that package-lock.json pins where a build finds
# them: FOLDER/node_modules, a link to one install of them that every build
# on this machine shares, made once by `npm ci` (no package's install script
# run) and kept in the cache folder, TYNNYRI_CACHE (by default
# ~/.cache/tynnyri), under npm/.
#   sh npm-packages.sh WEB-FOLDER FOLDER NODE NPM
# An install is keyed by all it is made from: package.json, package-lock.json,
# the versions of Node.js and npm, and this script. Its files' checksums are
# kept beside it and checked at each use; one that fails the check is made
# anew. It runs at every build, which so finds its install checked, and
# made again if it has gone. The three installs used last are kept, and
# older ones removed.
set -eu
web=$1 folder=$2 node=$3 npm=$4
cache=${TYNNYRI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tynnyri}/npm
mkdir -p "$cache" "$folder"
key=$( { cat "$web/package.json" "$web/package-lock.json" "$0"; "$node" --version; "$npm" --version; } |
       sha256sum | cut -c1-32)
entry=$cache/$key
exec 9>"$entry.lock"
flock 9
if [ -d "$entry/node_modules" ] && [ -f "$entry/sums" ] &&
   (cd "$entry" && sha256sum --check --quiet --strict sums >/dev/null 2>&1); then
  touch "$entry"
else
  if [ -e "$entry" ]; then
    echo "The npm packages in $entry fail their checksums: installing them anew"
    rm -rf "$entry"
  fi
  rm -rf "$entry.new"
  mkdir "$entry.new"
  cp "$web/package.json" "$web/package-lock.json" "$entry.new/"
  (cd "$entry.new" && "$npm" ci --ignore-scripts --no-audit --no-fund --cache "$cache/downloads")
  (cd "$entry.new" && find node_modules -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum >sums)
  mv "$entry.new" "$entry"
fi
ln -sfn "$entry/node_modules" "$folder/node_modules"
# FOLDER/linked names the install, and changes only with it, so that what
# is made from the packages is made again only then.
printf '%s\n' "$entry" >"$folder/linked.new"
if cmp -s "$folder/linked.new" "$folder/linked"; then
  rm "$folder/linked.new"
else
  mv "$folder/linked.new" "$folder/linked"
fi
# The older installs go, each only once no build holds its lock (a build
# whose install went gets it again at its next build). The lock files
# stay, so that two builds never make one install at once.
ls -1dt "$cache"/*/ 2>/dev/null | sed 's:/$::' | grep -v '/downloads$' | tail -n +4 |
  while read -r old; do
    (flock -n 8 && rm -rf "$old") 8>"$old.lock" || true
  done
# npm's own store of what it downloaded is emptied past 2 GiB.
if [ "$(du -sm "$cache/downloads" 2>/dev/null | cut -f1)" -gt 2048 ] 2>/dev/null; then
  rm -rf "$cache/downloads"
fi
