#!/usr/bin/env bash
# Installs the pinned Bitwarden CLI from the lock file in bw-cli/ next to this script into DEST
# (reused when DEST already holds an install from the same lock file). Prints the path of the
# `bw` program. scripts/run.sh and the tests both install it this way, so both run one version.
# With --installed as the second argument nothing is installed: the path is printed, and the
# exit status is 0, only when DEST already holds the install.
#
# npm writes only its errors to standard error, unless npm_config_loglevel asks for more
# (run.sh asks for "http" and counts the fetched packages to show its progress).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dest="$1"
bw="$dest/node_modules/.bin/bw"
# Build folders of several presets share DEST: one `npm ci` at a time, the others then reuse it.
mkdir -p "$(dirname "$dest")"
exec 9>"$dest.lock"
flock 9
# A copy of the lock file written after a finished install marks DEST as reusable; an install
# cut short leaves none behind.
done_mark="$dest/installed-package-lock.json"
if [ -x "$bw" ] && cmp -s "$here/bw-cli/package-lock.json" "$done_mark"; then
  echo "$bw"
  exit 0
fi
[ "${2:-}" != --installed ] || exit 1
mkdir -p "$dest"
rm -f "$done_mark"
cp "$here/bw-cli/package.json" "$here/bw-cli/package-lock.json" "$dest/"
# No install scripts: the CLI needs none, and nothing from the registry runs at install time.
(cd "$dest" && npm ci --ignore-scripts --no-audit --no-fund --loglevel="${npm_config_loglevel:-error}" >&2)
[ -x "$bw" ] || { echo "no bw program after npm ci in $dest" >&2; exit 1; }
cp "$here/bw-cli/package-lock.json" "$done_mark"
echo "$bw"
