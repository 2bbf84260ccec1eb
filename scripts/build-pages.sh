#!/usr/bin/env bash
# The page build: installs the page build's npm packages from web/package-lock.json when they are
# missing or stale, then builds the three pages into OUTDIR (default web/dist).
#   scripts/build-pages.sh [OUTDIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/web/dist}"
cd "$root/web"
if ! command -v npm >/dev/null 2>&1; then
  echo "build-pages: npm is not installed; the pages cannot be built (Debian: apt-get install npm," \
    "or run scripts/setup.sh)" >&2
  exit 1
fi
# Two build folders may build the pages at once: one installs, the other waits.
exec 9>"$root/web/.npm-install.lock"
flock 9
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund >&2 || {
    echo "build-pages: 'npm ci' failed in web/; check the npm registry access" >&2
    exit 1
  }
fi
flock -u 9
npx --no-install vite build --logLevel warn --outDir "$out" --emptyOutDir
