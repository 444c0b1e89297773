#!/usr/bin/env bash
# Makes the seed corpus of fuzz target TARGET (default arj_fuzz) in folder
# DIR, with the arj archiver:
#   make_seeds.sh DIR [TARGET]
# arj_fuzz: archives of every method, text and binary, small and around the
# window size, several entries. stub_trailer_fuzz and zkpack_fuzz: small
# installers, a minimal MZ/PE or ELF image with such an archive appended and
# the trailer naming it; some with filler after the payload and a
# certificate directory, one whose payload holds an inner ROOT.ARJ.
# roundtrip_fuzz: the files those archives hold, behind the target's two
# bytes of settings.
# Of each, damaged copies: cut short at a quarter, a half, three quarters
# and one byte before its end (cut/), and one byte changed at those places
# (flip/), so that the failures' statuses are replayed too. The crafted
# seeds of fuzz/seeds/TARGET join them, and the corpus a long campaign left
# (fuzz/corpus/TARGET, merged down to the inputs that add coverage).
set -euo pipefail
mkdir -p "$1"
out=$(cd "$1" && pwd)
target=${2:-arj_fuzz}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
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

# Little-endian bytes of a number, as printf escapes.
le() {
  local v=$1 n=$2 s=""
  for ((i = 0; i < n; i++)); do s+=$(printf '\\x%02x' $(((v >> (8 * i)) & 255))); done
  printf '%s' "$s"
}
# put FILE OFFSET BYTES: writes the escaped BYTES over FILE at OFFSET.
put() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# pe OUT PAYLOAD SILENT FILLER SIGNATURE: a 32-bit PE image of headers and
# one section (0x400 bytes), PAYLOAD after it, FILLER zero bytes, and with
# SIGNATURE 1 a certificate table of 64 bytes that the header points at.
pe() {
  local o=$1 payload=$2 silent=$3 filler=$4 sig=$5
  local plen at=1024
  plen=$(stat -c %s "$payload")
  head -c $at /dev/zero > "$o"
  put "$o" 0 'MZ'
  put "$o" 32 "$(le $at 4)$(le "$plen" 4)$(le "$silent" 1)"
  put "$o" 60 "$(le 64 4)"
  put "$o" 64 "PE\\x00\\x00$(le 0x14c 2)$(le 1 2)"
  put "$o" 84 "$(le 224 2)$(le 0x102 2)"
  put "$o" 88 "$(le 0x10b 2)"
  put "$o" $((88 + 60)) "$(le 512 4)"
  put "$o" $((88 + 92)) "$(le 16 4)"
  put "$o" 312 ".text\\x00\\x00\\x00$(le 512 4)$(le 4096 4)$(le 512 4)$(le 512 4)"
  cat "$payload" >> "$o"
  head -c "$filler" /dev/zero >> "$o"
  if [ "$sig" = 1 ]; then
    local cert=$((at + plen + filler))
    put "$o" $((88 + 96 + 32)) "$(le $cert 4)$(le 64 4)"
    { printf "$(le 64 4)$(le 0x200 2)$(le 2 2)"; head -c 56 /dev/zero; } >> "$o"
  fi
}

# elf OUT PAYLOAD: a 64-bit ELF image of one segment (0x100 bytes) with
# PAYLOAD after it, the trailer at 0x28.
elf() {
  local o=$1 payload=$2 plen at=256
  plen=$(stat -c %s "$payload")
  head -c $at /dev/zero > "$o"
  put "$o" 0 '\x7fELF\x02\x01\x01'
  put "$o" 32 "$(le 64 8)$(le $at 4)$(le "$plen" 4)$(le 0 1)"
  put "$o" 54 "$(le 56 2)$(le 1 2)"
  put "$o" $((64 + 32)) "$(le $at 8)"
  cat "$payload" >> "$o"
}

made=$work/made
mkdir -p "$made"
case "$target" in
  arj_fuzz)
    cp ./*.arj "$made"/
    ;;
  stub_trailer_fuzz | zkpack_fuzz)
    # An installer's two stages: INST.EXE and ROOT.ARJ in the payload.
    printf 'MZ installer\n' > INST.EXE
    (cd d && arj a -m1 -e -y ../ROOT.ARJ hello.txt sub/numbers.txt >/dev/null 2>&1)
    arj a -m0 -e -y staged.arj INST.EXE ROOT.ARJ >/dev/null 2>&1
    pe "$made/pe-staged.exe" staged.arj 0 0 0
    pe "$made/pe-staged-signed.exe" staged.arj 1 8 1
    pe "$made/pe-s1-filler.exe" s1.arj 0 100 0
    pe "$made/pe-t4-signed.exe" t4.arj 1 0 1
    pe "$made/pe-s3.exe" s3.arj 255 0 0
    elf "$made/elf-staged" staged.arj
    elf "$made/elf-t2" t2.arj
    ;;
  roundtrip_fuzz)
    # Two bytes of settings (method and effort; where the data is cut),
    # then the data: each method, whole, cut in two and at max effort.
    for f in hello.txt sub/numbers.txt window.bin zeros.bin empty.bin; do
      for s in '\x00\x00' '\x01\x40' '\x02\x10' '\x03\x00' '\x04\x00' '\x07\x60'; do
        name=$(printf '%s-%s' "${f##*/}" "$(printf "$s" | od -An -tx1 | tr -d ' ')")
        { printf "$s"; cat "d/$f"; } > "$made/$name"
      done
    done
    ;;
  *)
    echo "make_seeds.sh: no such target: $target" >&2
    exit 2
    ;;
esac
cp "$made"/* "$out"/
mkdir -p "$out/cut" "$out/flip"
for a in "$made"/*; do
  name=${a##*/}
  size=$(stat -c %s "$a")
  for k in 1 2 3 4; do
    at=$((k < 4 ? size * k / 4 : size - 1))
    head -c "$at" "$a" > "$out/cut/$k-$name"
    cp "$a" "$out/flip/$k-$name"
    old=$(od -An -tu1 -j "$at" -N1 "$a" | tr -d ' ')
    printf "\\$(printf '%03o' $(( (old ^ 0x5A) & 255 )))" |
      dd of="$out/flip/$k-$name" bs=1 seek="$at" conv=notrunc status=none
  done
done
if [ -d "$here/seeds/$target" ]; then cp "$here/seeds/$target"/* "$out"/; fi
if [ -d "$here/corpus/$target" ]; then
  mkdir -p "$out/corpus"
  cp "$here/corpus/$target"/* "$out/corpus/"
fi
