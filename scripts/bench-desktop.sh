#!/usr/bin/env bash
# Start-up, hotkey and memory figures of the desktop program on a virtual display (Xvfb) with a
# private session bus, from the release build unless a build folder is given:
#   scripts/bench-desktop.sh [BUILD_DIR] [RUNS]
# The figures go into docs/benchmarks.md ("Desktop shell") by hand.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
runs="${2:-5}"
cmake --build "$build" --target gtk_desktop_bench >/dev/null
exec "$root/tests/support/desktop/virtual-display.sh" \
  dbus-run-session -- "$build/tests/shell/gtk/gtk_desktop_bench" "$runs"
