#!/usr/bin/env bash
# Runs a command on the current X display as on a person's desktop: a wallpaper, the openbox
# window manager and the xcompmgr compositor (none with --no-compositor, none of either with
# --bare), then stops what it started.
#   desktop-session.sh DESKTOP_TOOL [--no-compositor|--bare] -- COMMAND [ARG...]
# The wallpaper colour is BRISKO_DESKTOP_COLOUR (default #4a6785), exported for the command.
set -euo pipefail
tool=$1
shift
mode=full
case "${1:-}" in
  --no-compositor) mode=plain; shift ;;
  --bare) mode=bare; shift ;;
esac
[ "${1:-}" = "--" ] && shift

export BRISKO_DESKTOP_COLOUR="${BRISKO_DESKTOP_COLOUR:-#4a6785}"
export BRISKO_DESKTOP_MODE="$mode"
. "$(dirname "$0")/session-processes.sh" desktop

"$tool" wallpaper "$BRISKO_DESKTOP_COLOUR"
if [ "$mode" != bare ]; then
  # openbox keeps its session files under HOME: a folder of its own, not the user's.
  HOME="$state" XDG_CONFIG_HOME="$state/config" XDG_CACHE_HOME="$state/cache" \
    openbox --sm-disable >"$state/openbox.log" 2>&1 &
  pids+=($!)
  "$tool" wait-wm || { echo "desktop-session: openbox did not start" >&2; cat "$state/openbox.log" >&2; exit 1; }
fi
if [ "$mode" = full ]; then
  xcompmgr >"$state/xcompmgr.log" 2>&1 &
  pids+=($!)
  "$tool" wait-compositor || { echo "desktop-session: xcompmgr did not start" >&2; exit 1; }
fi
# Where a person rests the pointer when not using the program: off to the side, away from the
# middle of the screen where the program's windows appear.
xdotool mousemove 1000 700 || true

set +e
"$@"
code=$?
set -e
exit "$code"
