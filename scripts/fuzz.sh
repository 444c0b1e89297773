#!/usr/bin/env bash
# Builds the libFuzzer targets through CMake (the fuzz preset: clang,
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for SECONDS
# (default 60) over its seed corpus (fuzz/make_seeds.sh, made with the arj
# archiver, and the crafted seeds of fuzz/seeds/) and the corpus it grew
# before, kept in build/fuzz/corpus/TARGET. Exits non-zero on any crash,
# sanitizer report or time-out; the input that did it is left in
# build/fuzz/crashes, the run's output in build/fuzz/TARGET.log.
#   scripts/fuzz.sh [SECONDS [TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(arj_fuzz stub_trailer_fuzz zkpack_fuzz roundtrip_fuzz)
out=build/fuzz
echo "== building the fuzz targets (cmake --preset fuzz)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 6 >/dev/null
mkdir -p "$out/crashes"
for t in "${targets[@]}"; do
  rm -rf "$out/seeds/$t"
  mkdir -p "$out/corpus/$t" "$out/seeds/$t"
  bash fuzz/make_seeds.sh "$out/seeds/$t" "$t"
  echo "== fuzzing $t for ${seconds}s"
  status=0
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$out/bin/$t" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/crashes/$t-" "$out/corpus/$t" "$out/seeds/$t" \
    >"$out/$t.log" 2>&1 || status=$?
  grep -E '^(stat::average|stat::number_of_executed|Done )' "$out/$t.log" || true
  if [ $status -ne 0 ]; then
    tail -60 "$out/$t.log" >&2
    echo "FAIL: $t found a fault (exit status $status); the input is in $out/crashes" >&2
    exit 1
  fi
done
echo "== fuzzing done"
