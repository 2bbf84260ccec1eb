#!/usr/bin/env bash
# Installs the Debian packages listed under .ci/apt.d/ (one package a line, # comments) and the
# page build's npm packages. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t packages < <(cat .ci/apt.d/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's nodejs comes without npm, which is a package of its own there; a Node.js from
# elsewhere brings its npm and conflicts with Debian's, so npm is asked for only when missing.
if command -v npm >/dev/null; then npm_missing=""; else npm_missing=npm; fi
if ((${#missing[@]})) || [ -n "$npm_missing" ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
  if [ -n "$npm_missing" ] && ! command -v npm >/dev/null; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends npm
  fi
fi
if [ -f web/package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
fi
