#!/usr/bin/env bash
# Sets up this machine, builds the release program and starts Brisko in the current desktop
# session (X11). When Brisko would find no `bw`, the pinned Bitwarden CLI is installed for this
# user first and Brisko is started with it. Extra arguments are ignored: the program takes none.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target brisko

# Brisko's own order: BRISKO_BW_PATH when it names anything, then the fixed locations, then PATH.
bw_is_found() {
  [[ "${BRISKO_BW_PATH:-}" =~ [^[:space:]\"\'] ]] && return 0
  local location
  for location in /usr/local/bin/bw /usr/bin/bw /opt/homebrew/bin/bw; do
    [ -e "$location" ] && return 0
  done
  command -v bw >/dev/null
}

# Installs the pinned CLI under the program's own data folder and points Brisko at it; the
# progress line counts the package files fetched so far. A failed install is one line, and
# Brisko starts all the same (its overlay then says that no `bw` was found).
bring_bw_cli() {
  local dest="${XDG_DATA_HOME:-$HOME/.local/share}/app.brisko.desktop/bw-cli"
  local lock=scripts/bw-cli/package-lock.json
  local version total log bw_file pid fetched shown=-1 status=0
  if BRISKO_BW_PATH="$(./scripts/install-bw-cli.sh "$dest" --installed)"; then
    export BRISKO_BW_PATH
    echo "Using the Bitwarden CLI installed in $dest"
    return
  fi
  version="$(sed -n 's/.*"@bitwarden\/cli": *"\([^"]*\)".*/\1/p' scripts/bw-cli/package.json)"
  total="$(grep -c '"node_modules/' "$lock")"
  # Without a reachable registry npm would retry every package for minutes: ask it once first.
  local answer
  if ! answer="$(timeout 60 npm ping --fetch-retries=0 2>&1)"; then
    answer="$(sed -n 's/^npm \(error\|ERR!\) code //p' <<<"$answer" | head -n 1)"
    echo "Could not install the Bitwarden CLI: the npm registry does not answer (${answer:-no answer in 60 s}); starting Brisko without it."
    return
  fi
  mkdir -p "$dest"
  log="$dest/install.log"
  bw_file="$dest/install.path"
  echo "No bw found: installing the Bitwarden CLI $version ($total packages, about 90 MB) from the npm registry into $dest"
  npm_config_loglevel=http ./scripts/install-bw-cli.sh "$dest" >"$bw_file" 2>"$log" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    fetched="$(grep -c 'GET 200 .*\.tgz' "$log" || true)"
    if [ "$fetched" != "$shown" ]; then
      if [ -t 1 ]; then printf '\r  %s of %s packages fetched' "$fetched" "$total"
      elif ((fetched - shown >= 25 || shown < 0)); then echo "  $fetched of $total packages fetched"
      else fetched=$shown; fi
      shown=$fetched
    fi
    sleep 1
  done
  wait "$pid" || status=$?
  [ -t 1 ] && echo
  if ((status == 0)); then
    BRISKO_BW_PATH="$(cat "$bw_file")"
    export BRISKO_BW_PATH
    echo "Installed: $BRISKO_BW_PATH"
  else
    local reason
    reason="$(sed -n 's/^npm \(error\|ERR!\) code //p' "$log" | head -n 1)"
    echo "Could not install the Bitwarden CLI from the npm registry (${reason:-npm failed}; npm's log: $log); starting Brisko without it."
  fi
}

bw_is_found || bring_bw_cli
exec ./build/release/bin/brisko
