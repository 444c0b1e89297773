#!/usr/bin/env bash
# The Windows stub's image as it ships inside every installer: at most
# 128 KB, stripped (no symbol table, no debug sections), importing exactly
# the DLLs it has always imported, and the very image zkpack builds in by
# default (the installer's first bytes are the stub's, apart from the
# trailer zkpack writes into the DOS header at 0x20-0x2B).
#   win32_image_test.sh WIN32_BIN ZKPACK
set -uo pipefail
exe="$1/zkstub.exe"
zkpack=$2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -f "$exe" ] || fail "$exe is missing: build the win32 preset first"

limit=$((128 * 1024))
size=$(stat -c %s "$exe")
[ "$size" -le "$limit" ] || fail "zkstub.exe is $size bytes, above $limit"

dump=$(i686-w64-mingw32-objdump -x "$exe") || fail "objdump"
grep -q "^no symbols$" <<<"$dump" || fail "zkstub.exe carries a symbol table"
if grep -Eq '^ +[0-9]+ \.debug' <<<"$dump"; then fail "zkstub.exe carries debug sections"; fi

# The imports: these three and no other, each one of the DLLs Windows takes
# from its system folder; everything else is looked up at run time by full
# path (tests/unpackui/win32_imports_test.sh).
expected="kernel32.dll msvcrt.dll user32.dll"
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort | xargs)
[ "$dlls" = "$expected" ] || fail "imports '$dlls', not '$expected'"

# zkpack's default stub.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'installer\r\n' > "$work/INST.EXE"
(cd "$work" && arj a -m0 -y payload.arj INST.EXE >/dev/null) || fail "arj"
"$zkpack" pack -o "$work/setup.exe" --payload "$work/payload.arj" >/dev/null 2>&1 || fail "zkpack pack"
head -c "$size" "$work/setup.exe" > "$work/prefix"
# cmp -l numbers bytes from 1: the trailer is bytes 33 to 44.
differ=$(cmp -l "$exe" "$work/prefix" | awk '$1 < 33 || $1 > 44' | wc -l)
[ "$differ" -eq 0 ] || fail "zkpack's built-in stub is not build/win32/bin/zkstub.exe ($differ bytes differ)"
echo "ok: zkstub.exe $size bytes (limit $limit), stripped, imports $dlls, built into zkpack"
