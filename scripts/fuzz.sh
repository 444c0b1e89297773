#!/usr/bin/env bash
# Builds the reader's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for SECONDS (default 60) over a
# seed corpus made with the arj archiver. Exits non-zero on any crash or
# sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build/fuzz
mkdir -p "$out/corpus" "$out/seeds"
flags=(-std=c++17 -O1 -g -fno-omit-frame-pointer -I.
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -pthread)
srcs=(fuzz/arj_fuzz.cpp arj/*.cpp platform/files_common.cpp platform/posix/case_path.cpp
      platform/posix/name_cache.cpp platform/posix/replacing_open.cpp
      platform/posix/files_posix.cpp)
echo "== building $out/arj_fuzz"
clang++ "${flags[@]}" "${srcs[@]}" -o "$out/arj_fuzz"
bash fuzz/make_seeds.sh "$out/seeds"
echo "== fuzzing for ${seconds}s"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$out/arj_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 "$out/corpus" "$out/seeds" 2>&1 | tail -25
echo "== fuzzing done"
