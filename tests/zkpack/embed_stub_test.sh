#!/usr/bin/env bash
# The step that builds the stub into zkpack, run as the build runs it: with
# the stub not there yet it writes an empty one; once the stub appears the
# source holds its bytes; run again over the same stub it leaves the source
# alone, so zkpack is not rebuilt.
#   embed_stub_test.sh SOURCE_DIR
set -euo pipefail
script=$1/tools/zkpack/embed_stub.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
out=$work/embedded_stub.cpp

cmake -DINPUT="$work/zkstub.exe" -DOUTPUT="$out" -P "$script" >/dev/null
grep -q 'kEmbeddedStubSize = 0;' "$out" || fail "a missing stub does not give an empty one"

printf 'MZ\x01\xff' >"$work/zkstub.exe"
cmake -DINPUT="$work/zkstub.exe" -DOUTPUT="$out" -P "$script" >/dev/null
grep -q 'kEmbeddedStubSize = 4;' "$out" || fail "the stub that appeared is not built in"
grep -q '0x4d,0x5a,0x01,0xff,0};' "$out" || fail "the stub's bytes are not the file's"

touch -d '2000-01-01' "$out"
cmake -DINPUT="$work/zkstub.exe" -DOUTPUT="$out" -P "$script" >/dev/null
[ "$(stat -c %Y "$out")" = "$(date -d '2000-01-01' +%s)" ] || fail "the same stub rewrote the source"
echo "ok: embedding"
