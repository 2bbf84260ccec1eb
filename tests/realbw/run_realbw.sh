#!/usr/bin/env bash
# Runs one real-CLI test file: installs the pinned Bitwarden CLI (npm, the only step that may use
# the network), makes a certificate for the loopback test server, then runs the test with Node
# inside private network and PID namespaces where only loopback is up. When the test ends, or
# this script is killed, the PID namespace ends and takes every process started in it along:
# the server, the CLI, brisko-harness, Xvfb and D-Bus included.
#
# run_realbw.sh BW_INSTALL_DIR SERVER_URL TEST_FILE [--display DESKTOP_TOOL]
# Extra variables for the test (the harness program, for example) come from the environment.
# --display: the test runs on an Xvfb display and a session bus of its own, as the desktop program
# needs (tests/support/desktop/virtual-display.sh), with a window manager and a compositor
# (tests/support/desktop/desktop-session.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
install_dir="$1"
server_url="$2"
test_file="$3"
display="${4:-}"
desktop_tool="${5:-}"

bw="$("$here/../../scripts/install-bw-cli.sh" "$install_dir")"
work="$(mktemp -d "${TMPDIR:-/tmp}/brisko-realbw-XXXXXX")"
namespace=""
# Killing unshare ends the namespace (--kill-child), and with it everything the test started.
trap '[ -z "$namespace" ] || kill -KILL "$namespace" 2>/dev/null; wait; rm -rf "$work"' EXIT
trap 'exit 143' TERM INT HUP

host="$(node -e 'process.stdout.write(new URL(process.argv[1]).hostname)' "$server_url")"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=$host" -addext "subjectAltName=IP:$host" \
  -keyout "$work/server-key.pem" -out "$work/server-cert.pem" 2>/dev/null

export BRISKO_REALBW_BW="$bw" BRISKO_REALBW_WORK="$work" BRISKO_REALBW_SERVER_URL="$server_url"
export BRISKO_REALBW_CERT_KEY="$work/server-key.pem" NODE_EXTRA_CA_CERTS="$work/server-cert.pem"
export HOME="$work/home" TMPDIR="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset BW_SESSION BW_PASSWORD BW_CLIENTID BW_CLIENTSECRET DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
run=(node --test-reporter=spec "$test_file")
if [ "$display" = "--display" ]; then
  export LANG=C.UTF-8 NO_AT_BRIDGE=1 GDK_BACKEND=x11 LIBGL_ALWAYS_SOFTWARE=1
  run=("$here/../support/desktop/virtual-display.sh" dbus-run-session --
    "$here/../support/desktop/desktop-session.sh" "$desktop_tool" -- "${run[@]}")
fi
# --kill-child: the namespace's first process gets SIGKILL when unshare itself is killed.
# --mount-proc: /proc shows the namespace's own processes (WebKit's sandbox looks itself up there).
# The X sockets' folder is the namespace's own (tests/support/desktop/private-x-sockets.sh).
unshare --net --pid --fork --mount-proc --kill-child -- sh -c \
  'ip link set lo up && . "$0" && "$@"' "$here/../support/desktop/private-x-sockets.sh" "${run[@]}" &
namespace=$!
status=0
wait "$namespace" || status=$?
namespace=""
exit "$status"
