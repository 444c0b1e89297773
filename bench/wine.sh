#!/usr/bin/env bash
# The Win32 side of the benchmark: the product where it runs, under Wine.
#
#   bench/wine.sh [RUNS]    (bench/run.sh runs it after the native side)
#
# - zkpack.exe test and extract under Wine against native 7zz t and x on the
#   same archives (bench/inputs.sh: 100 MB with methods 1, 4 and stored;
#   1,000 and 10,000 small entries). Each side's start-up is measured with
#   an archive of one empty entry and subtracted from its times: what is
#   left is the work on the archive.
# - The stored case also against a plain Win32 copy of data.bin under Wine
#   (build/bench/win32_floor.exe, bench/win32_floor.cpp).
# - zkstub.exe's whole run under Wine (payload copy, both stages, an
#   installer that exits at once) against the native stub's whole run of the
#   same installers, and against win32_floor.exe doing only the stub's file
#   operations per entry: the floor Wine allows. Per-entry cost is the
#   difference between the 10,000- and the 1,000-entry runs over 9,000, so
#   that start-up and the payload copy drop out, and so does a constant 2 s
#   of the stub's whole runs here: hiding the dialog before the hand-off,
#   Wine waits that long for a window manager, and the virtual display has
#   none (a silent installer, which never shows the dialog, does not wait).
#
# Every case and its references run in alternation RUNS times (default 5);
# the tables give medians. ZK_BENCH_WIN32_BIN=DIR takes zkpack.exe and
# zkstub.exe from DIR instead of build/win32/bin. ZK_BENCH_CASES="m4 m1"
# (any of m1 m4 m0 n1000 n10000) runs only start-up and those archives'
# test and extract cases, with the speed table.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cases=${ZK_BENCH_CASES:-m1 m4 m0 n1000 n10000}
b=$PWD/build/bench
mkdir -p "$b"
w32=${ZK_BENCH_WIN32_BIN:-$PWD/build/win32/bin}
nat=$PWD/build/native/bin

if [ ! -x "$w32/zkpack.exe" ] || [ ! -f "$w32/zkstub.exe" ]; then
  cmake --preset win32 >/dev/null
  cmake --build build/win32 -j 4 --target zkpack zkstub >/dev/null
fi
if [ ! -x "$nat/zkpack" ] || [ ! -x "$nat/zkstub" ]; then
  cmake --preset native >/dev/null
  cmake --build build/native -j 4 --target zkpack zkstub >/dev/null
fi

# shellcheck source=bench/inputs.sh
. bench/inputs.sh
# shellcheck source=bench/installers.sh
. bench/installers.sh
# shellcheck source=scripts/wine-env.sh
. scripts/wine-env.sh
# The Wine server stays up between the runs (and for 30 s after the last),
# so that no run pays for starting it (one already running serves as well).
wineserver -p30 2>/dev/null || true

# The floor program doubles as the installer and cleanup tool that exit at once.
i686-w64-mingw32-g++ -O2 -std=c++17 -static -mwindows -s bench/win32_floor.cpp -o "$b/win32_floor.exe.new"
cmp -s "$b/win32_floor.exe.new" "$b/win32_floor.exe" 2>/dev/null || mv "$b/win32_floor.exe.new" "$b/win32_floor.exe"
rm -f "$b/win32_floor.exe.new"
floor=$b/win32_floor.exe

for m in 1 4 0; do
  [ -f "$b/m$m.arj" ] || (cd "$b" && arj a -m$m -y "m$m.arj" data.bin >/dev/null)
  settle "$b/m$m.arj"
done
if [ ! -f "$b/empty.arj" ]; then
  rm -rf "$b/empty" && mkdir -p "$b/empty" && : > "$b/empty/EMPTY"
  (cd "$b/empty" && arj a -y ../empty.arj EMPTY >/dev/null)
fi
settle "$b/empty.arj"

# The Win32 installers, and the native stub's of the same entries.
if [ -z "${ZK_BENCH_CASES:-}" ]; then
  mkdir -p "$b/inst"
  printf '#!/bin/sh\nexit 0\n' > "$b/inst/INST.EXE"
  printf '#!/bin/sh\nexit 0\n' > "$b/inst/ZKDELTMP.EXE"
  touch -d 2020-01-01 "$b/inst/INST.EXE" "$b/inst/ZKDELTMP.EXE"
  make_installers "$nat/zkpack" "$w32/zkstub.exe" "$floor" "$floor" w32setup
  make_installers "$nat/zkpack" "$nat/zkstub" "$b/inst/INST.EXE" "$b/inst/ZKDELTMP.EXE" setup
  # The floor's lists: "SIZE NAME" for each entry of the small-entry archives.
  for n in 1000 10000; do
    (cd "$b/small$n" && find . -maxdepth 1 -type f -printf '%s %f\n' | sort -k2 -V) > "$b/floor$n.txt"
  done
fi

win() { winepath -w "$1"; }
# The stub unpacks below Wine's %TEMP%, which Wine sets itself; the floor
# works there too, in a folder of its own.
temp=$WINEPREFIX/drive_c/users/root/Temp
mkdir -p "$temp"
wtemp=$(win "$temp")
wout=$(win "$b/out")
wb=$(win "$b")

calc() { awk "BEGIN { printf \"%.4f\", $1 }"; }

# One timed run: appends "wall user peak_kb" to file $1, runs the rest, in
# a fresh build/bench/out and with no workspace of an earlier run left.
# TMPDIR stays as it is for Wine: with another TMPDIR, every run started a
# Wine server of its own (0.8 s each).
timed() {
  local out=$1
  shift
  rm -rf "$b/out" "$temp"/ZK*.ins "$temp/ZKDELTMP.EXE" "$temp/FLOOR" && mkdir -p "$b/out" "$temp/FLOOR"
  sync
  "$b/timed" -o "$b/time.tmp" "$@" || {
    echo "failed: $*" >&2
    exit 1
  }
  cat "$b/time.tmp" >> "$out"
}

# case KEY NAME, then commands separated by :::. Prints each command's
# median wall time and user CPU and leaves the wall medians in w[KEY.k].
declare -A w
bench_case() {
  local key=$1 name=$2
  shift 2
  local cmds k
  alternate "$@"
  for k in "${!cmds[@]}"; do
    w[$key.$k]=$(col "$b/t.$k" 1)
    local shown=${cmds[$k]//$b\//}
    shown=${shown//$PWD\//}
    shown=${shown//"$wb\\"/}
    printf '%-20s %-62.62s %8.4f %8.4f\n' "$name" "$shown" "${w[$key.$k]}" "$(col "$b/t.$k" 2)"
  done
}

# Net of start-up: zkpack.exe's and the floor's under Wine, 7zz's native.
zk_net() { calc "${w[$1.0]} - ${w[start.0]}"; }
z7_net() { calc "${w[$1.1]} - ${w[start.1]}"; }
over() { calc "$1 / $2"; }
met() { awk "BEGIN { print ($1 >= $2) ? \"met\" : \"MISSED\" }"; }
met_below() { awk "BEGIN { print ($1 <= $2) ? \"met\" : \"MISSED\" }"; }
speed_table() {
  echo
  echo "speed of zkpack.exe (under Wine) over 7zz (native), net of start-up (above 1: faster)"
  printf '%-10s %10s %10s\n' archive test extract
  local a
  for a in $cases; do
    printf '%-10s %10.2f %10.2f\n' "$a" "$(over "$(z7_net "$a.test")" "$(zk_net "$a.test")")" \
      "$(over "$(z7_net "$a.x")" "$(zk_net "$a.x")")"
  done
}

echo "Win32 (i686) build under Wine; 7zz and cp native"
printf '%-20s %-62s %8s %8s\n' case command wall_s user_s
printf '%s\n' "---------------------------------------------------------------------------------------------------------"
bench_case start "start-up" wine "$w32/zkpack.exe" test "$(win "$b/empty.arj")" ::: 7zz t "$b/empty.arj" \
  ::: wine "$floor"
for a in $cases; do
  bench_case "$a.test" "$a test" wine "$w32/zkpack.exe" test "$(win "$b/$a.arj")" ::: 7zz t "$b/$a.arj"
  bench_case "$a.x" "$a extract" wine "$w32/zkpack.exe" extract "$(win "$b/$a.arj")" "$wout" \
    ::: 7zz x -y "-o$b/out" "$b/$a.arj"
done
if [ -n "${ZK_BENCH_CASES:-}" ]; then
  speed_table
  exit 0
fi
bench_case copy "plain copy" wine "$floor" copy "$(win "$b/data.bin")" "$wout\\data.bin" \
  ::: cp "$b/data.bin" "$b/out/"
for n in 1000 10000; do
  bench_case "stub$n" "stub, $n entries" wine "$b/w32setup$n" ::: env "TMPDIR=$b/out" "$b/setup$n" \
    ::: wine "$floor" entries "$(win "$b/floor$n.txt")" "$wtemp\\FLOOR"
done
bench_case stub100 "stub, 100 MB" wine "$b/w32setup100" ::: env "TMPDIR=$b/out" "$b/setup100"

speed_table

floor_copy=$(calc "${w[copy.0]} - ${w[start.2]}")
per_stub=$(calc "(${w[stub10000.0]} - ${w[stub1000.0]}) / 9000 * 1000000")
per_native=$(calc "(${w[stub10000.1]} - ${w[stub1000.1]}) / 9000 * 1000000")
per_floor=$(calc "(${w[stub10000.2]} - ${w[stub1000.2]}) / 9000 * 1000000")
r_m1=$(over "$(z7_net m1.test)" "$(zk_net m1.test)")
r_m4=$(over "$(z7_net m4.test)" "$(zk_net m4.test)")
r_m0=$(over "$floor_copy" "$(zk_net m0.x)")
r_entry=$(over "$per_stub" "$per_floor")
echo
echo "target (Win32 build under Wine)                                    measured  target"
printf 'method 1 decoding (test), speed over 7zz t                          %6.2f  >= 2     %s\n' "$r_m1" "$(met "$r_m1" 2)"
printf 'method 4 decoding (test), speed over 7zz t                          %6.2f  >= 1.5   %s\n' "$r_m4" "$(met "$r_m4" 1.5)"
printf 'stored extraction, speed over a plain Win32 copy under Wine         %6.2f  >= 0.8   %s\n' "$r_m0" "$(met "$r_m0" 0.8)"
printf "stub's cost per entry over the floor program's (%.0f us, %.0f us)    %6.2f  <= 1.3   %s\n" \
  "$per_stub" "$per_floor" "$r_entry" "$(met_below "$r_entry" 1.3)"
printf "native stub's cost per entry: %.0f us; whole runs, Win32 under Wine over native: %.2f (1,000), %.2f (10,000), %.2f (100 MB)\n" \
  "$per_native" "$(over "${w[stub1000.0]}" "${w[stub1000.1]}")" "$(over "${w[stub10000.0]}" "${w[stub10000.1]}")" \
  "$(over "${w[stub100.0]}" "${w[stub100.1]}")"
