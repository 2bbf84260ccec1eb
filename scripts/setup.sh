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
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
if [ -f web/package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
fi
