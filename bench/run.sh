#!/usr/bin/env bash
# Extraction benchmark: makes its inputs deterministically under build/bench
# (a 100 MB mix of text-like and binary-like data archived with arj -m1, -m4
# and -m0; archives of 1,000 and 10,000 small entries), then runs each case
# and its reference in alternation RUNS times (default 5) and prints the
# medians of wall time, user CPU and peak memory, with the ratios.
#
#   bench/run.sh [RUNS]    (then bench/stub.sh, the stub's side, and
#                           bench/wine.sh, the Win32 build under Wine, with
#                           the same RUNS)
#
# "ours" is `zkpack extract` (the unpack pass of the tools) and, beside it,
# build/native/bin/arj_unpack, the reader alone extracting each entry straight to
# its name. References: `7zz x` for the compressed cases, `cp` for stored.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
b=build/bench
mkdir -p "$b"

# Both built as the product is, by the native preset (bench/CMakeLists.txt).
[ -f build/native/CMakeCache.txt ] || cmake --preset native >/dev/null
cmake --build --preset native -j 4 --target zkpack arj_unpack >/dev/null
unpack=build/native/bin/arj_unpack

# shellcheck source=bench/inputs.sh
. bench/inputs.sh
for m in 1 4 0; do
  [ -f "$b/m$m.arj" ] || (cd "$b" && arj a -m$m -y "m$m.arj" data.bin >/dev/null)
  settle "$b/m$m.arj"
done

# One timed run: appends "wall user peak_kb" to file $1, runs the rest.
timed() {
  local out=$1
  shift
  rm -rf "$b/out" && mkdir -p "$b/out"
  sync
  "$b/timed" -o "$b/time.tmp" "$@" || { echo "failed: $*" >&2; exit 1; }
  cat "$b/time.tmp" >> "$out"
}

# case NAME, then commands separated by ::: ("ours" first, reference last).
# Leaves each command's speed over the reference in speed[NAME.k].
declare -A speed
bench_case() {
  local name=$1
  shift
  local cmds k
  alternate "$@"
  local last=$((${#cmds[@]} - 1))
  local rw ru
  rw=$(col "$b/t.$last" 1); ru=$(col "$b/t.$last" 2)
  for k in "${!cmds[@]}"; do
    local w u m
    w=$(col "$b/t.$k" 1); u=$(col "$b/t.$k" 2); m=$(col "$b/t.$k" 3)
    speed[$name.$k]=$(echo "$rw / $w" | bc -l)
    printf '%-26s %-44.44s %8.4f %8.4f %8.1f %10.2f %10.2f\n' "$name" "${cmds[$k]#build/}" "$w" "$u" \
      "$(echo "$m / 1024" | bc -l)" "$(echo "$rw / $w" | bc -l)" "$(echo "($ru + 0.0001) / ($u + 0.0001)" | bc -l)"
  done
}

printf '%-26s %-44s %8s %8s %8s %10s %10s\n' case command wall_s user_s peak_MB speed_x user_x
printf '%s\n' "-------------------------------------------------------------------------------------------------------------------"
zk=build/native/bin/zkpack
for m in 1 4; do
  bench_case "method $m decoding" $zk test "$b/m$m.arj" ::: 7zz t "$b/m$m.arj"
done
for m in 1 4; do
  bench_case "method $m, 100 MB" $zk extract "$b/m$m.arj" "$b/out" ::: "$unpack" "$b/m$m.arj" "$b/out" \
    ::: 7zz x -y "-o$b/out" "$b/m$m.arj"
done
bench_case "stored, 100 MB" $zk extract "$b/m0.arj" "$b/out" ::: "$unpack" "$b/m0.arj" "$b/out" \
  ::: cp "$b/data.bin" "$b/out/"
for n in 1000 10000; do
  bench_case "$n small entries" $zk extract "$b/n$n.arj" "$b/out" ::: "$unpack" "$b/n$n.arj" "$b/out" \
    ::: "$unpack" "$b/n$n.arj" --test ::: 7zz x -y "-o$b/out" "$b/n$n.arj"
done
echo "speed_x: the reference's median wall time over this command's (above 1: faster than the"
echo "reference, the last line of each case); user_x the same for user CPU. Per-entry cost of the"
echo "small-entry cases: compare wall_s / n between the 1000 and 10000 rows (the --test row walks"
echo "and decodes without creating files: the reader alone, without the file system's share)."
met() { awk "BEGIN { print ($1 >= $2) ? \"met\" : \"MISSED\" }"; }
echo
echo "target (native, one thread)                                        measured  target"
for m in 1 4; do
  printf 'method %s decoding (test), speed over 7zz t                          %6.2f  >= 2.5   %s\n' "$m" \
    "${speed[method $m decoding.0]}" "$(met "${speed[method $m decoding.0]}" 2.5)"
done
printf 'stored extraction (zkpack extract), speed over cp                   %6.2f  >= 0.7   %s\n' \
  "${speed[stored, 100 MB.0]}" "$(met "${speed[stored, 100 MB.0]}" 0.7)"

# The stub's side: its whole run against zkpack extract of the same archives.
echo
bash bench/stub.sh "$runs"

# The Win32 build where it runs.
echo
bash bench/wine.sh "$runs"
