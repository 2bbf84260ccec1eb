#!/usr/bin/env bash
# Sets up this machine, builds the release program and starts Brisko in the current desktop
# session (X11). Extra arguments are ignored: the program takes none.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target brisko
exec ./build/release/bin/brisko
