#!/usr/bin/env bash
# Sets up a fresh machine and passes the tests: the debug build with every test, then the same
# tests under AddressSanitizer + UndefinedBehaviorSanitizer, then the thread-safety stress tests
# under ThreadSanitizer. The shipped program and the benchmarks must build in Release too (the
# `package` preset: the tests are built and run by the three above, so not compiled a fourth time),
# and its .deb must pass dpkg-deb and lintian. Then the Windows build (mingw-w64) and its tests
# under Wine.
# Last the fuzz targets: their own clang build (about 50 sources), every committed corpus input
# replayed, each of the eight targets run for 10 s (40 s of fuzzing on two cores).
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step reports its wall time on standard error, for keeping the whole run within CI's budget.
timed() {
  local start=$SECONDS
  "$@"
  echo "test.sh: '$*' took $((SECONDS - start)) s" >&2
}
timed ./scripts/setup.sh
# The pages' formatter and linter (Prettier, ESLint): about 15 s on two cores.
timed bash -c 'cd web && npm run --silent lint'
jobs=$(nproc)
for preset in debug asan tsan package; do
  cmake --preset "$preset" >/dev/null
  timed cmake --build --preset "$preset" -j "$jobs"
done
timed cmake --build --preset package --target package
timed tests/packaging/check_deb.sh build/package/package/brisko_*.deb
timed ctest --preset debug
timed ctest --preset asan
timed ctest --preset tsan
timed ./scripts/test-windows.sh
timed ./scripts/fuzz.sh 10
