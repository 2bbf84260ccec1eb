#!/usr/bin/env bash
# Builds the Windows preset (mingw-w64) and runs its tests under Wine, headless, in a private
# Wine prefix inside the build folder. wineserver is started before ctest with its output
# detached: one that a test started would keep ctest's pipes open and hold every test up.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

export WINEPREFIX="$PWD/build/windows/wine-prefix"
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine wineboot -i </dev/null >/dev/null 2>&1
# Windows without a display: Wine's null graphics driver gives the shell's tests a desktop whose
# windows, menus, clipboard and hotkeys work as on a screen nobody looks at.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
# A new prefix's desktop process started before the setting, with the driver it found then: the
# prefix starts again, its desktop now on the null driver, before ctest runs.
wineserver -k >/dev/null 2>&1 || true
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1
ctest --preset windows -j "$jobs" "$@"
