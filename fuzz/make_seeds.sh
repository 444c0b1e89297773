#!/usr/bin/env bash
# Makes the fuzz seed corpus in folder $1 with the arj archiver: every
# method, text and binary, small and around the window size, several entries;
# and of each archive, damaged copies: cut short at a quarter, a half, three
# quarters and one byte before its end (cut/), and one byte changed at those
# places (flip/), so that the failures' statuses are replayed too.
set -euo pipefail
mkdir -p "$1"
out=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p d/sub
printf 'hello\nworld\n' > d/hello.txt
seq 1 3000 > d/sub/numbers.txt
awk 'BEGIN { for (i = 0; i < 27000; i++) printf "%c", (i * 7 + int(i / 100)) % 256 }' > d/window.bin
head -c 3000 /dev/zero > d/zeros.bin
: > d/empty.bin
for m in 0 1 2 3 4; do
  arj a -m$m -y "s$m.arj" d/hello.txt d/sub/numbers.txt d/zeros.bin d/empty.bin >/dev/null 2>&1
  arj a -m$m -t1 -y "t$m.arj" d/hello.txt d/sub/numbers.txt >/dev/null 2>&1
  arj a -m$m -y "w$m.arj" d/window.bin >/dev/null 2>&1
done
cp ./*.arj "$out"/
mkdir -p "$out/cut" "$out/flip"
for a in ./*.arj; do
  a=${a#./}
  size=$(stat -c %s "$a")
  for k in 1 2 3 4; do
    at=$((k < 4 ? size * k / 4 : size - 1))
    head -c "$at" "$a" > "$out/cut/$k-$a"
    cp "$a" "$out/flip/$k-$a"
    old=$(od -An -tu1 -j "$at" -N1 "$a" | tr -d ' ')
    printf "\\$(printf '%03o' $(( (old ^ 0x5A) & 255 )))" |
      dd of="$out/flip/$k-$a" bs=1 seek="$at" conv=notrunc status=none
  done
done
