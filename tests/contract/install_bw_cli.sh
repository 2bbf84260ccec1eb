#!/usr/bin/env bash
# Installs the pinned Bitwarden CLI from the lock file next to this script into DEST (reused when
# DEST already holds an install from the same lock file). Prints the path of the `bw` program.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dest="$1"
bw="$dest/node_modules/.bin/bw"
if [ -x "$bw" ] && cmp -s "$here/bw-cli/package-lock.json" "$dest/package-lock.json"; then
  echo "$bw"
  exit 0
fi
mkdir -p "$dest"
cp "$here/bw-cli/package.json" "$here/bw-cli/package-lock.json" "$dest/"
# No install scripts: the CLI needs none, and nothing from the registry runs at install time.
(cd "$dest" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >&2)
[ -x "$bw" ] || { echo "no bw program after npm ci in $dest" >&2; exit 1; }
echo "$bw"
