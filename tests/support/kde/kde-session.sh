#!/usr/bin/env bash
# Runs a command on a headless KDE Plasma 5.27 desktop: KWin's Wayland compositor on its virtual
# backend (which hosts kglobalaccel), KDE's desktop portal backend and the desktop portal itself,
# all on the current session bus; then stops what it started.
#   kde-session.sh FAKE_KEY -- COMMAND [ARG...]
# FAKE_KEY is the tool that presses keys through KWin's fake-input protocol; KWin offers that
# protocol only to a program whose desktop entry asks for it, which this script writes. The
# command finds the compositor's socket, an absolute path, in BRISKO_WAYLAND_SOCKET, the portal's
# calls as dbus-monitor saw them in BRISKO_PORTAL_CALLS, KWin's log in BRISKO_KWIN_LOG, and in
# BRISKO_IN_APP_SCOPE a command that runs a program as the desktop runs one it starts from a
# desktop entry:
#   "$BRISKO_IN_APP_SCOPE" APP_ID PROGRAM [ARG...]
# in a cgroup scope app-APP_ID-PID.scope, which is where portal 1.16 reads a program's id from.
# These machines have no systemd user session to make scopes, so the script makes them by hand,
# which needs root and a cgroup v2 hierarchy.
# Exits with 77 (skipped) where the desktop cannot run: without KWin or the portals installed, or
# without a cgroup v2 hierarchy that it may write.
set -euo pipefail
fake_key=$1
shift
[ "${1:-}" = "--" ] && shift

skip() { echo "kde-session: skipped: $*" >&2; exit 77; }
kwin=/usr/bin/kwin_wayland
portal=/usr/libexec/xdg-desktop-portal
backend="$(ls /usr/lib/*/libexec/xdg-desktop-portal-kde 2>/dev/null | head -n 1 || true)"
for program in "$kwin" "$portal" "${backend:-xdg-desktop-portal-kde}" "$(command -v dbus-monitor || echo dbus-monitor)"; do
  [ -x "$program" ] || skip "$program is not installed (.ci/apt.d/kde.txt)"
done
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || skip "no session bus of its own (run under dbus-run-session)"
# The cgroup v2 root: /sys/fs/cgroup, or /sys/fs/cgroup/unified on a hybrid machine.
cgroup_root="$(awk '$3 == "cgroup2" { print $2; exit }' /proc/mounts)"
[ -n "$cgroup_root" ] || skip "no cgroup v2 hierarchy for the program's application scope"
[ "$(id -u)" -eq 0 ] || skip "making the program's application scope by hand needs root"
slice="$cgroup_root/user.slice/user-0.slice/user@0.service/app.slice"
mkdir -p "$slice" 2>/dev/null && [ -w "$slice" ] || skip "cannot write $slice"

. "$(dirname "$0")/../desktop/session-processes.sh" kde
# The scopes made for the command's programs go with the desktop (rmdir: once empty).
trap 'stop; for scope in $(cat "$state.scopes" 2>/dev/null); do
  for _ in $(seq 1 100); do rmdir "$scope" 2>/dev/null && break; sleep 0.1; done
done; rm -f "$state.scopes"' EXIT
cat >"$state/in-app-scope" <<SCOPE
#!/bin/sh
scope="$slice/app-\$1-\$\$.scope"
mkdir "\$scope" && echo "\$scope" >>"$state.scopes" && echo \$\$ >"\$scope/cgroup.procs" || exit 1
shift
exec "\$@"
SCOPE
chmod +x "$state/in-app-scope"

# A desktop of its own: KWin, kglobalaccel and the portals keep their settings under these.
export HOME="$state/home" XDG_CONFIG_HOME="$state/home/config" XDG_DATA_HOME="$state/home/data"
export XDG_CACHE_HOME="$state/home/cache" XDG_RUNTIME_DIR="$state/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE KDE_SESSION_VERSION=5 KDE_FULL_SESSION=true
export XDG_SESSION_TYPE=wayland
unset DISPLAY WAYLAND_DISPLAY

cat >"$XDG_DATA_HOME/applications/brisko-fake-key.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Brisko test keyboard
Exec=$fake_key
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
ENTRY

# Every call to the shortcuts portal and every answer, for the test to count.
dbus-monitor --session "interface='org.freedesktop.portal.GlobalShortcuts'" \
  "interface='org.freedesktop.portal.Request',member='Response'" >"$state/portal-calls.txt" 2>&1 &
pids+=($!)

# The installed binary carries the file capability cap_sys_resource, which a container's bounding
# set may lack (exec then fails): a copy has none, and KWin does without it.
cp "$kwin" "$state/kwin_wayland"
# Each wait below allows 60 s, for a loaded 2-core machine.
wait_for() { # DESCRIPTION COMMAND...
  local what=$1
  shift
  for _ in $(seq 1 1200); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "kde-session: $what did not start" >&2
  tail -n 30 "$state"/*.log >&2 || true
  exit 1
}
owned() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true; }

QT_LOGGING_RULES="js.debug=true" KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 QT_QPA_PLATFORM=wayland \
  "$state/kwin_wayland" --virtual --no-lockscreen --socket wayland-kde --width 1024 --height 768 \
  >"$state/kwin.log" 2>&1 &
pids+=($!)
wait_for "KWin" test -S "$XDG_RUNTIME_DIR/wayland-kde"
wait_for "KWin's bus name" owned org.kde.KWin
wait_for "kglobalaccel" owned org.kde.kglobalaccel

WAYLAND_DISPLAY=wayland-kde QT_QPA_PLATFORM=wayland "$backend" >"$state/portal-kde.log" 2>&1 &
pids+=($!)
wait_for "KDE's portal backend" owned org.freedesktop.impl.portal.desktop.kde
WAYLAND_DISPLAY=wayland-kde "$portal" >"$state/portal.log" 2>&1 &
pids+=($!)
wait_for "the desktop portal" owned org.freedesktop.portal.Desktop

export BRISKO_WAYLAND_SOCKET="$XDG_RUNTIME_DIR/wayland-kde"
export BRISKO_PORTAL_CALLS="$state/portal-calls.txt"
export BRISKO_KWIN_LOG="$state/kwin.log"
export BRISKO_IN_APP_SCOPE="$state/in-app-scope"
set +e
"$@"
code=$?
set -e
exit "$code"
