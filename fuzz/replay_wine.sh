#!/usr/bin/env bash
# Replays fuzz target TARGET's seeds (default arj_fuzz) with the Windows
# build's replayer under Wine, so that the corpus also runs through the
# 32-bit code paths (the i686 CRC and decoders) that the native tests never
# reach.
#   replay_wine.sh WIN32_BIN [TARGET]
set -eu
target=${2:-arj_fuzz}
exe="$1/${target}_replay.exe"
[ -f "$exe" ] || { echo "FAIL: $exe is missing: build the win32 preset first" >&2; exit 1; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
bash "$here/make_seeds.sh" "$seeds" "$target"
# shellcheck source=/dev/null
. "$here/../scripts/wine-env.sh"
out=$(timeout 240 wine "$exe" "$(winepath -w "$seeds")" 2>&1) || { echo "FAIL: $out" >&2; exit 1; }
echo "$out"
grep -q '^replayed [1-9]' <<<"$out" || { echo "FAIL: nothing replayed" >&2; exit 1; }
