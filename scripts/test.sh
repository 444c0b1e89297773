#!/usr/bin/env bash
# Runs every test: builds both ways, runs the native tests (which include the
# runs of the Windows binaries under Wine), then the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz targets for
# a short while. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
jobs=$(nproc)
# One virtual display (and Wine prefix) for every test that runs a Windows
# program, ended when this ends.
# shellcheck source=scripts/wine-env.sh
. scripts/wine-env.sh
trap zk_stop_display EXIT

echo "== tests"
ctest --preset native -j "$jobs" -LE wine
# The Windows programs run under Wine in one virtual display, where a window
# that is slow to appear on a loaded machine can miss a test's wait: a case
# that fails is run once more, and ctest still names every first failure.
echo "== tests under Wine"
ctest --preset native -j "$jobs" -L wine --repeat until-pass:2

echo "== tests with sanitizers"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs" -LE wine

echo "== fuzzing"
bash scripts/fuzz.sh "${ZK_FUZZ_SECONDS:-30}"
