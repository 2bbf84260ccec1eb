# Sourced by a test's run script: a temporary folder $work, removed on exit, holding HOME and the
# XDG folders the program and its pages use, and an environment without the caller's display, bus
# and program switches.
#   . private-folders.sh PREFIX
work="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS BRISKO_DEBUG BRISKO_PRO_FEATURES \
  BRISKO_EXPERIMENTAL BRISKO_SESSION_TTL_MIN
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8
