#!/usr/bin/env bash
# The stub's side of the benchmark: the native stub's whole run (copy out,
# both stages, hand-off to an installer that exits at once) against
# `zkpack extract` of the same archives, on installers of 1,000 and 10,000
# small entries and of a 100 MB payload. Inputs are made deterministically
# under build/bench (the same data.bin and small-entry archives as
# bench/run.sh); each case runs in alternation with its reference RUNS times
# (default 5); the table gives the medians of wall time, user CPU and peak
# memory, and the ratios the targets are about.
#
#   bench/stub.sh [RUNS]
#
# ZK_BENCH_BIN=DIR takes zkpack and zkstub from DIR instead of
# build/native/bin (to measure an older build beside this one).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
b=$PWD/build/bench
mkdir -p "$b"
bin=${ZK_BENCH_BIN:-$PWD/build/native/bin}
zk=$bin/zkpack
stub=$bin/zkstub

if [ ! -x "$zk" ] || [ ! -x "$stub" ]; then
  cmake --preset native >/dev/null
  cmake --build build/native -j 4 --target zkpack zkstub >/dev/null
fi

# Inputs: those shared with bench/run.sh, made once, and the installers.
# shellcheck source=bench/inputs.sh
. bench/inputs.sh
# shellcheck source=bench/installers.sh
. bench/installers.sh
# The installer program: for the native stub a script that exits at once.
mkdir -p "$b/inst"
printf '#!/bin/sh\nexit 0\n' > "$b/inst/INST.EXE"
printf '#!/bin/sh\nexit 0\n' > "$b/inst/ZKDELTMP.EXE"
touch -d 2020-01-01 "$b/inst/INST.EXE" "$b/inst/ZKDELTMP.EXE"
make_installers "$zk" "$stub" "$b/inst/INST.EXE" "$b/inst/ZKDELTMP.EXE" setup

# The reference of the whole run: both stages of an installer with zkpack.
printf '#!/bin/sh\n"%s" extract "$1" "$2/x" && "%s" extract --inner "$1" "$2/y"\n' "$zk" "$zk" > "$b/extract_both.sh"

calc() { awk "BEGIN { printf \"%.4f\", $1 }"; }

# One timed run into a fresh build/bench/out: appends "wall user peak_kb" to
# file $1, runs the rest (the stub unpacks below TMPDIR, which is out).
timed() {
  local out=$1
  shift
  rm -rf "$b/out" && mkdir -p "$b/out"
  sync
  TMPDIR=$b/out "$b/timed" -o "$b/time.tmp" "$@" || {
    echo "failed: $*" >&2
    exit 1
  }
  cat "$b/time.tmp" >> "$out"
}

# case NAME KEY, then the stub's command ::: the reference command. Leaves
# the medians in w_KEY_{0,1}, u_..., m_... (KB).
declare -A med
bench_case() {
  local name=$1 key=$2
  shift 2
  local cmds k
  alternate "$@"
  for k in 0 1; do
    med[w_${key}_$k]=$(col "$b/t.$k" 1)
    med[u_${key}_$k]=$(col "$b/t.$k" 2)
    med[m_${key}_$k]=$(col "$b/t.$k" 3)
    local shown=${cmds[$k]//$b\//}
    shown=${shown//$PWD\//}
    printf '%-22s %-58.58s %8.4f %8.4f %8.1f\n' "$name" "$shown" "${med[w_${key}_$k]}" \
      "${med[u_${key}_$k]}" "$(calc "${med[m_${key}_$k]} / 1024")"
  done
}

printf '%-22s %-58s %8s %8s %8s\n' case command wall_s user_s peak_MB
printf '%s\n' "---------------------------------------------------------------------------------------------------------------"
for n in 1000 10000; do
  bench_case "$n small entries" "n$n" "$b/setup$n" ::: "$zk" extract "$b/n$n.arj" "$b/out/x"
done
bench_case "100 MB payload" big "$b/setup100" ::: sh "$b/extract_both.sh" "$b/setup100" "$b/out"

per() { calc "${med[w_$1_$2]} / $3 * 1000000"; }
mb() { calc "${med[m_$1_$2]} / 1024"; }
echo
echo "target                                                               measured  target"
for k in 0 1; do
  who=$([ $k = 0 ] && echo "stub's unpack pass" || echo "zkpack extract    ")
  a=$(per n1000 $k 1000)
  z=$(per n10000 $k 10000)
  printf '%s: time per entry at N = 10,000 over N = 1,000      %6.2f  <= 1.2   (%.0f us, %.0f us)\n' \
    "$who" "$(calc "$z / $a")" "$z" "$a"
done
printf "stub's whole run, 100 MB payload, over zkpack extract of both stages  %6.2f  <= 1.5\n" \
  "$(calc "${med[w_big_0]} / ${med[w_big_1]}")"
# Flat: the largest of the three within 1 MB of the smallest; and below 8 MB.
for k in 0 1; do
  who=$([ $k = 0 ] && echo "stub          " || echo "zkpack extract")
  verdict=$(awk -v a="$(mb n1000 $k)" -v c="$(mb n10000 $k)" -v d="$(mb big $k)" 'BEGIN {
    lo = a; hi = a; if (c < lo) lo = c; if (d < lo) lo = d; if (c > hi) hi = c; if (d > hi) hi = d
    print (hi - lo <= 1 && hi < 8) ? "met" : "MISSED" }')
  printf '%s peak memory, 1,000 / 10,000 entries / 100 MB:  %.1f / %.1f / %.1f MB    flat, < 8 MB  %s\n' "$who" \
    "$(mb n1000 $k)" "$(mb n10000 $k)" "$(mb big $k)" "$verdict"
done
