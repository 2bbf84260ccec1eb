#!/usr/bin/env bash
# Runs a command on an Xvfb display of its own (1024x768, 24-bit colour, no TCP), then stops the
# server:
#   virtual-display.sh COMMAND [ARG...]
# The command gets DISPLAY and XAUTHORITY; its exit status is this script's.
#
# The server picks its display number itself (-displayfd): the first whose socket it can bind,
# which two servers starting at the same moment cannot both get, and says which once it accepts
# clients. xvfb-run -a instead guesses a free number from the lock files in /tmp, and two runs
# that start together guess the same one. The server's one cookie is in a private folder, in an
# entry that holds for any display number, so the file is complete before the number is known.
#
# -noreset: the display keeps its state when its last client leaves, as a person's does. A
# server that resets then also drops a client that connects in that moment ("unable to open
# display") and forgets the wallpaper, which is what a desktop without a window manager meets
# between its short-lived clients.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: virtual-display.sh COMMAND [ARG...]" >&2; exit 2; }

dir="$(mktemp -d "${TMPDIR:-/tmp}/brisko-display.XXXXXX")"
server=""
command=""
stop() {
  [ -z "$command" ] || kill "$command" 2>/dev/null || true
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The entry in the form `xauth nlist` prints: family FamilyWild (ffff), no address, no display
# number, MIT-MAGIC-COOKIE-1 and 16 random bytes.
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
touch "$dir/auth"
echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $cookie" |
  xauth -q -f "$dir/auth" nmerge -

mkfifo "$dir/ready"
Xvfb -displayfd 3 -auth "$dir/auth" -noreset -nolisten tcp -screen 0 1024x768x24 \
  3>"$dir/ready" </dev/null >"$dir/server.log" 2>&1 &
server=$!
number=""
read -r -t 120 number <"$dir/ready" || true
if ! [[ "$number" =~ ^[0-9]+$ ]]; then
  echo "virtual-display: Xvfb did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi

DISPLAY=":$number" XAUTHORITY="$dir/auth" "$@" <&0 &
command=$!
status=0
wait "$command" || status=$?
command=""
exit "$status"
