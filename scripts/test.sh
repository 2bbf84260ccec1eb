#!/usr/bin/env bash
# Sets up a fresh machine and passes the tests: the debug build with every test, then the same
# tests under AddressSanitizer + UndefinedBehaviorSanitizer, then the thread-safety stress tests
# under ThreadSanitizer. The release build (the shipped program and the benchmarks) must build too,
# and its .deb must pass dpkg-deb and lintian. Then the Windows build (mingw-w64) and its tests
# under Wine.
# Last the fuzz targets: their own clang build (about 50 sources), every committed corpus input
# replayed, each of the eight targets run for 10 s (40 s of fuzzing on two cores).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)
for preset in debug asan tsan release; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
cmake --build --preset release --target package
tests/packaging/check_deb.sh build/release/package/brisko_*.deb
ctest --preset debug
ctest --preset asan
ctest --preset tsan
./scripts/test-windows.sh
./scripts/fuzz.sh 10
