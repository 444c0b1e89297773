#!/usr/bin/env bash
# Compression benchmark: zkpack pack side by side with the ARJ archiver on
# three inputs: the 100 MB mix of bench/inputs.sh, a real 100 MB binary
# (the first 100 MB of the largest shared library below /usr/lib) and a
# source tree (a copy of /usr/include). Each case runs in alternation with its
# reference RUNS times (default 3); the table gives the medians of wall
# time and peak memory, the compressed bytes (the entries' data, headers
# left out), and the ratios the targets are about:
#
#   method 1 (default)   bytes <= arj -m1; speed >= 3x on one thread, >= 20x on every processor
#   --max                bytes <= 0.97x arj -m1 -jm
#   method 4             bytes <= arj -m4; speed >= 3x on one thread
#   decoding             ours no slower than the archiver's archive (zkpack test)
#
# "zkpack" is the whole pack: compressing, writing, and decoding the payload
# back through the reader before the installer is renamed into place (on a
# thread of its own, which follows the writer piece by piece). "encoder" is
# the compression alone (bench/pack_timed.cpp: the same pipeline into an
# archive, nothing read back), so that both costs show.
# The tree (/usr/include) holds files of one name in several folders, which
# an installer refuses, so there the encoder alone is measured. Then a
# 2 GB sparse file packed on every processor, for peak memory: it stays
# a few pieces per thread whatever the file's size. The machine's load
# shows in the speeds: run it on a quiet machine.
#
# Each run of ours starts without its output, as the archiver's does: a
# rename over an existing file costs ext4 a flush of the new one.
#
#   bench/pack.sh [RUNS] [INPUT...]     (INPUT: mix, lib, tree; default all three and the sparse file)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
shift || true
inputs=("$@")
sparse=0
[ ${#inputs[@]} -gt 0 ] || { inputs=(mix lib tree); sparse=1; }
b=$PWD/build/bench
mkdir -p "$b"
zk=$PWD/build/native/bin/zkpack
cmake --preset native >/dev/null
cmake --build build/native -j 4 --target zkpack >/dev/null
# The encoder's pipeline alone, over the libraries the build just made.
n=$PWD/build/native
g++ -O2 -DNDEBUG -std=c++17 -I. bench/pack_timed.cpp -Wl,--start-group "$n"/tools/zkpack/libzk_pack.a \
  "$n"/tools/zkpack/libzk_arjwriter.a "$n"/tools/arjenc/libzk_arjenc.a "$n"/arj/libzk_arj.a \
  "$n"/platform/libzk_platform.a "$n"/platform/libzk_workers.a -Wl,--end-group -pthread -o "$b/pack_timed"

# shellcheck source=bench/inputs.sh
. bench/inputs.sh
cores=$(nproc)

# The inputs, each a folder for --root and a list for the archiver.
mkdir -p "$b/in_mix" "$b/in_lib"
ln -f "$b/data.bin" "$b/in_mix/data.bin"
if [ ! -f "$b/in_lib/lib.bin" ]; then
  lib=$(find /usr/lib -type f -name '*.so*' -printf '%s %p\n' 2>/dev/null | sort -n | tail -1 | cut -d' ' -f2-)
  head -c 104857600 "$lib" > "$b/in_lib/lib.bin"
  echo "binary input: the first 100 MB of $lib"
fi
# The tree: a copy of /usr/include with its links resolved, so that the
# archiver and ours take the same files.
tree=$b/tree
[ -d "$tree" ] || cp -rL /usr/include "$tree"
printf 'MZ' > "$b/inst.exe"
settle "$b/in_lib/lib.bin"

# One timed run: appends "wall user peak_kb" to file $1, runs the rest.
timed() {
  local out=$1
  shift
  "$b/timed" -o "$b/time.tmp" "$@" || { echo "failed: $*" >&2; exit 1; }
  cat "$b/time.tmp" >> "$out"
}
# The entries' compressed bytes of an archive or of an installer's inner stage.
comp_bytes() { "$zk" list "$@" | tail -1 | awk '{ print $4 }'; }

printf '%-6s %-26s %8s %8s %12s %8s %8s   %s\n' input case wall_s peak_MB bytes speed_x bytes_x "target"
row() {  # input case wall peak bytes ref_wall ref_bytes target
  local sx bx
  sx=$(echo "$6 / $3" | bc -l); bx=$(echo "$5 / $7" | bc -l)
  printf '%-6s %-26s %8.3f %8.1f %12d %8.2f %8.4f   %s\n' "$1" "$2" "$3" "$(echo "$4 / 1024" | bc -l)" "$5" "$sx" "$bx" "$8"
}

for input in "${inputs[@]}"; do
  if [ "$input" = tree ]; then root=$tree; else root=$b/in_$input; fi
  arjin() { (cd "$root" && arj a -r -y "$@" >/dev/null); }
  # ours OUT METHOD THREADS: the whole pack (METHOD 5: 1 with --max). The
  # tree holds files of one name in several folders, which an installer
  # refuses (the stub would unpack them over each other): there the
  # encoder's pipeline alone stands for it.
  ours() {
    local flags=(--method "$2"); [ "$2" = 5 ] && flags=(--max)
    if [ "$input" = tree ]; then
      "$b/pack_timed" "$2" "$3" "$1" "$root"
    else
      "$zk" pack -o "$1" --installer "$b/inst.exe" --root "$root" "${flags[@]}" --threads "$3" >/dev/null
    fi
  }
  inner() { if [ "$input" = tree ]; then comp_bytes "$1"; else comp_bytes --inner "$1"; fi; }
  export -f arjin ours inner comp_bytes
  export root zk b input
  for k in arj_m1 arj_jm arj_m4 one all max one4 enc1 encall; do : > "$b/t.$k"; done
  for ((i = 0; i < runs; i++)); do
    for ref in "m1:-m1" "jm:-m1 -jm" "m4:-m4"; do
      name=${ref%%:*}; rm -f "$b/arj_$name.arj"
      timed "$b/t.arj_$name" bash -c "arjin ${ref#*:} $b/arj_$name.arj '*'"
    done
    rm -f "$b/ours_one"; timed "$b/t.one" bash -c "ours $b/ours_one 1 1"
    rm -f "$b/ours_all"; timed "$b/t.all" bash -c "ours $b/ours_all 1 $cores"
    rm -f "$b/ours_max"; timed "$b/t.max" bash -c "ours $b/ours_max 5 $cores"
    rm -f "$b/ours_m4"; timed "$b/t.one4" bash -c "ours $b/ours_m4 4 1"
    timed "$b/t.enc1" "$b/pack_timed" 1 1 "$b/enc.arj" "$root"
    timed "$b/t.encall" "$b/pack_timed" 1 "$cores" "$b/enc.arj" "$root"
  done
  a1w=$(col "$b/t.arj_m1" 1); a1b=$(comp_bytes "$b/arj_m1.arj")
  ajw=$(col "$b/t.arj_jm" 1); ajb=$(comp_bytes "$b/arj_jm.arj")
  a4w=$(col "$b/t.arj_m4" 1); a4b=$(comp_bytes "$b/arj_m4.arj")
  o1b=$(inner "$b/ours_one"); oxb=$(inner "$b/ours_max"); o4b=$(inner "$b/ours_m4")
  what=zkpack; [ "$input" = tree ] && what=encoder
  row "$input" "arj a -m1" "$a1w" "$(col "$b/t.arj_m1" 3)" "$a1b" "$a1w" "$a1b" "reference"
  row "$input" "$what, 1 thread" "$(col "$b/t.one" 1)" "$(col "$b/t.one" 3)" "$o1b" "$a1w" "$a1b" "bytes_x <= 1, speed_x >= 3"
  row "$input" "$what, $cores threads" "$(col "$b/t.all" 1)" "$(col "$b/t.all" 3)" "$o1b" "$a1w" "$a1b" "speed_x >= 20"
  if [ "$input" != tree ]; then
    row "$input" "encoder, 1 thread" "$(col "$b/t.enc1" 1)" "$(col "$b/t.enc1" 3)" "$o1b" "$a1w" "$a1b" "(compression alone)"
    row "$input" "encoder, $cores threads" "$(col "$b/t.encall" 1)" "$(col "$b/t.encall" 3)" "$o1b" "$a1w" "$a1b" "(compression alone)"
  fi
  row "$input" "arj a -m1 -jm" "$ajw" "$(col "$b/t.arj_jm" 3)" "$ajb" "$ajw" "$ajb" "reference"
  row "$input" "$what --max, $cores thr." "$(col "$b/t.max" 1)" "$(col "$b/t.max" 3)" "$oxb" "$ajw" "$ajb" "bytes_x <= 0.97"
  row "$input" "arj a -m4" "$a4w" "$(col "$b/t.arj_m4" 3)" "$a4b" "$a4w" "$a4b" "reference"
  row "$input" "$what -m 4, 1 thread" "$(col "$b/t.one4" 1)" "$(col "$b/t.one4" 3)" "$o4b" "$a4w" "$a4b" "bytes_x <= 1, speed_x >= 3"

  # Decoding: our archive (the installer's inner stage) against the
  # archiver's, both through the reader (zkpack test), methods 1 and 4.
  for m in 1 4; do
    src=$b/ours_one; [ $m = 4 ] && src=$b/ours_m4
    if [ "$input" = tree ]; then
      cp "$src" "$b/dec.arj"
    else
      rm -rf "$b/dec" && mkdir -p "$b/dec" && "$zk" extract "$src" "$b/dec" >/dev/null && mv "$b/dec/ROOT.ARJ" "$b/dec.arj"
    fi
    settle "$b/dec.arj" "$b/arj_m$m.arj"
    : > "$b/t.dours"; : > "$b/t.darj"
    # A decode takes a fifth of a second or less, so the host's hiccups
    # weigh more in it than in a pack: it runs four times as often.
    for ((i = 0; i < 4 * runs + 1; i++)); do
      timed "$b/t.dours" "$zk" test "$b/dec.arj"
      timed "$b/t.darj" "$zk" test "$b/arj_m$m.arj"
    done
    dw=$(col "$b/t.darj" 1); db=$(comp_bytes "$b/arj_m$m.arj")
    row "$input" "decode arj's -m$m" "$dw" "$(col "$b/t.darj" 3)" "$db" "$dw" "$db" "reference"
    row "$input" "decode ours -m$m" "$(col "$b/t.dours" 1)" "$(col "$b/t.dours" 3)" "$(comp_bytes "$b/dec.arj")" "$dw" "$db" "speed_x >= 1"
  done
done

[ "$sparse" = 1 ] || exit 0

# Memory whatever the size: a sparse file of 2 GB less 64 KB, about the
# largest whose ROOT.ARJ (with its headers) the stub's 2^31-1 limit leaves
# room for, packed on every processor.
mkdir -p "$b/in_sparse" && rm -f "$b/in_sparse/big.bin" && truncate -s 2147418112 "$b/in_sparse/big.bin"
timed "$b/t.sparse" "$zk" pack -o "$b/sparse.exe" --installer "$b/inst.exe" --root "$b/in_sparse"
echo "sparse 2 GB: $(tail -1 "$b/t.sparse" | awk '{ printf "%.1f s, peak %.1f MB", $1, $3 / 1024 }'), inner stage $(comp_bytes --inner "$b/sparse.exe") bytes"
rm -f "$b/in_sparse/big.bin" "$b/sparse.exe"
