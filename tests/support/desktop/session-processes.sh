# Sourced by the desktop session scripts: a private folder for what they start, in `state`, and
# the processes they start, whose ids they add to `pids`; at exit every one is stopped and the
# folder removed.
#   . session-processes.sh NAME
state="$(mktemp -d "${TMPDIR:-/tmp}/brisko-$1.XXXXXX")"
chmod 700 "$state"
pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$state"
}
trap stop EXIT
