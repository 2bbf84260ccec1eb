#!/usr/bin/env bash
# Runs a command on a Wayland desktop: the weston compositor, drawn in a window of the current X
# display, and our own desktop portal (fake_portal.py) on the current session bus; then stops
# what it started.
#   wayland-session.sh FAKE_PORTAL -- COMMAND [ARG...]
# Weston's X11 backend, not its headless one: the headless backend has no seat, so no window
# could ever have the keyboard focus. The command finds the compositor's socket, an absolute
# path, in BRISKO_WAYLAND_SOCKET.
set -euo pipefail
portal=$1
shift
[ "${1:-}" = "--" ] && shift

. "$(dirname "$0")/session-processes.sh" wayland

# Our own configuration, not the user's: the desktop shell without its animations, so that a
# capture of the screen shows a window as it is, not fading in or out (they last a second).
cat >"$state/weston.ini" <<'INI'
[shell]
startup-animation=none
close-animation=none
animation=none
focus-animation=none
INI
# No idle time: the desktop shell would lock the screen after five idle minutes. Each wait below
# allows 30 s, for a loaded 2-core machine.
XDG_RUNTIME_DIR="$state" weston --backend=x11-backend.so --socket=wayland-test \
  --config="$state/weston.ini" \
  --idle-time=0 --use-pixman --width=1024 --height=768 >"$state/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 600); do
  [ -S "$state/wayland-test" ] && break
  sleep 0.05
done
[ -S "$state/wayland-test" ] || { echo "wayland-session: weston did not start" >&2; cat "$state/weston.log" >&2; exit 1; }
# The compositor's seat has the keyboard while its X window has the X focus.
for _ in $(seq 1 600); do
  window="$(xdotool search --class weston 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] && xdotool windowfocus --sync "$window" || true

/usr/bin/python3 "$portal" >"$state/portal.out" 2>"$state/portal.log" &
pids+=($!)
for _ in $(seq 1 600); do
  grep -q ready "$state/portal.out" 2>/dev/null && break
  sleep 0.05
done
grep -q ready "$state/portal.out" || { echo "wayland-session: the portal did not start" >&2; cat "$state/portal.log" >&2; exit 1; }

export BRISKO_WAYLAND_SOCKET="$state/wayland-test"
set +e
"$@"
code=$?
set -e
exit "$code"
