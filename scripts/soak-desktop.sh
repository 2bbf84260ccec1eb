#!/usr/bin/env bash
# Memory growth of the desktop program over a long session, on a virtual display (Xvfb) with a
# private session bus, the openbox window manager and the xcompmgr compositor, from the release
# build unless a build folder is given:
#   scripts/soak-desktop.sh [BUILD_DIR] [SETTINGS_CYCLES] [TOGGLES]
# About four minutes with the defaults (100 and 500). The figures go into docs/benchmarks.md
# ("Desktop soak") by hand.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
cycles="${2:-100}"
toggles="${3:-500}"
cmake --build "$build" --target gtk_desktop_soak desktop_tool >/dev/null
exec "$root/tests/support/desktop/virtual-display.sh" \
  dbus-run-session -- "$root/tests/support/desktop/desktop-session.sh" \
  "$build/tests/support/desktop/desktop_tool" -- \
  "$build/tests/shell/gtk/gtk_desktop_soak" "$cycles" "$toggles"
