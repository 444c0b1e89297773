#!/usr/bin/env bash
# Replays fuzz target TARGET's seeds (default arj_fuzz) with the Windows
# build's replayer under Wine, so that the corpus also runs through the
# 32-bit code paths (the i686 CRC and decoders) that the native tests never
# reach, and holds both builds to the same results: the native replayer goes
# over the same seeds, and the two transcripts (every input's statuses,
# names and bytes written) must agree line for line.
#   replay_wine.sh WIN32_BIN NATIVE_REPLAYER [TARGET]
set -euo pipefail
target=${3:-arj_fuzz}
exe="$1/${target}_replay.exe"
native="$2"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/support/wine_test.sh
. "$here/../tests/support/wine_test.sh"
need_file "$exe"
need_program "$native"
bash "$here/make_seeds.sh" "$work/seeds" "$target"
"$native" --transcript "$work/native.txt" "$work/seeds" > "$work/native.out" ||
  fail "the native replayer: $(cat "$work/native.out")"
out=$(timeout 240 wine "$exe" --transcript "$(winepath -w "$work/win32.txt")" "$(winepath -w "$work/seeds")" 2>&1) ||
  { echo "FAIL: $out" >&2; exit 1; }
echo "$out"
grep -q '^replayed [1-9]' <<<"$out" || { echo "FAIL: nothing replayed" >&2; exit 1; }
[ "$(tr -d '\r' <<<"$out")" = "$(cat "$work/native.out")" ] ||
  { echo "FAIL: the native replayer said: $(cat "$work/native.out")" >&2; exit 1; }
if ! cmp -s "$work/native.txt" "$work/win32.txt"; then
  echo "FAIL: the builds disagree (< native, > Win32):" >&2
  diff "$work/native.txt" "$work/win32.txt" | head -20 >&2
  exit 1
fi
echo "native and Win32 agree on $(wc -l < "$work/native.txt") inputs"
