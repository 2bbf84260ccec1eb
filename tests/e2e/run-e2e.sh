#!/usr/bin/env bash
# Runs the page end-to-end tests (pages.e2e.mjs) against a test build of the program:
#   run-e2e.sh BRISKO_E2E_PROGRAM FAKE_BW SCREENSHOT_DIR DESKTOP_TOOL
# Everything runs inside a private network namespace with only loopback up (site icons and
# anything else never leave the machine), on its own Xvfb display and session bus, with HOME and
# the XDG folders in a temporary folder, on a desktop with a window manager and a compositor
# (tests/support/desktop/desktop-session.sh). virtual-display.sh and dbus-run-session stop the
# display and the bus, the session script its window manager and compositor; the test stops the
# program.
# BRISKO_E2E_SCRIPT runs another test script the same way.
set -euo pipefail
program=$1
fake_bw=$2
shots=$3
desktop_tool=$4
here="$(cd "$(dirname "$0")" && pwd)"
desktop="$here/../support/desktop"
. "$here/../support/private-folders.sh" brisko-e2e
mkdir -p "$shots"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11 LIBGL_ALWAYS_SOFTWARE=1
export BRISKO_E2E_PROGRAM="$program" BRISKO_E2E_FAKE_BW="$fake_bw" BRISKO_E2E_SHOTS="$shots" \
  BRISKO_E2E_WORK="$work"

# The X sockets' folder is the namespace's own (tests/support/desktop/private-x-sockets.sh).
unshare --net --mount -- sh -c '
  ip link set lo up || exit 1
  . "$1/private-x-sockets.sh" || exit 1
  exec "$1/virtual-display.sh" dbus-run-session -- \
    "$1/desktop-session.sh" "$2" -- node --test --test-reporter=spec "$0"
' "${BRISKO_E2E_SCRIPT:-$here/pages.e2e.mjs}" "$desktop" "$desktop_tool"
