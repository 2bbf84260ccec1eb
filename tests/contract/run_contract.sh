#!/usr/bin/env bash
# Runs the contract test binary against the pinned Bitwarden CLI: installs the CLI (network
# allowed here, for npm only), then starts the binary inside a private network namespace where
# only loopback is up, with the CLI's data in a private folder. Fails when the namespace cannot
# be made: the real CLI never runs where it could reach a server.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
install_dir="$1"
test_binary="$2"
shift 2
bw="$("$here/../../scripts/install-bw-cli.sh" "$install_dir")"
work="$(mktemp -d "${TMPDIR:-/tmp}/brisko-contract-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
export BRISKO_BW_PATH="$bw" BRISKO_BW_CONTRACT_WORK="$work" BITWARDENCLI_APPDATA_DIR="$work/appdata" HOME="$work/home"
unshare --net -- sh -c 'ip link set lo up && exec "$@"' contract "$test_binary" "$@"
