#!/usr/bin/env bash
# The fuzz targets (tests/fuzz): builds them with the `fuzz` preset (clang 14, libFuzzer,
# ASan+UBSan), replays every committed corpus input, then runs each target for a bounded time
# from the corpus with its dictionary. New inputs go to a scratch folder; a crash, leak or failed
# check stops the run and is kept under build/fuzz/artifacts/ (docs/fuzzing.md: what to do then).
#
#   scripts/fuzz.sh [seconds per target, default 10] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
jobs=$(nproc)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

bin=build/fuzz/fuzz
artifacts=build/fuzz/artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

run_target() {
  local target=$1 corpus=tests/fuzz/corpus/$1 dict=$work/$1.dict
  cat tests/fuzz/dict/"$target".dict > "$dict"
  case $target in listing | status | preferences | page_args) cat tests/fuzz/dict/json.dict >> "$dict" ;; esac
  # Every committed input, each run once on its own.
  "$bin/fuzz_$target" "$corpus"/* > "$work/$target.replay.log" 2>&1 ||
    { cat "$work/$target.replay.log"; echo "fuzz_$target: a corpus input fails" >&2; return 1; }
  mkdir -p "$work/$target"
  "$bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$dict" -artifact_prefix="$artifacts/$target-" "$work/$target" "$corpus" \
    > "$work/$target.log" 2>&1 ||
    { tail -n 60 "$work/$target.log"; echo "fuzz_$target: failed, input kept in $artifacts/" >&2; return 1; }
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
  echo "fuzz_$target: $(ls "$corpus" | wc -l) corpus inputs replayed, ${runs:-?} runs in ${seconds} s"
}
export -f run_target
export bin artifacts work seconds
# Two at a time per two cores: the targets are single-threaded.
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target {}'
