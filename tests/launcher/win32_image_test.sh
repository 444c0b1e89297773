#!/usr/bin/env bash
# The Windows stub's image: a 32-bit (i386) GUI program that needs nothing
# but system DLLs, so that it runs on a bare Windows.
#   win32_image_test.sh WIN32_BIN
set -u
exe="$1/zkstub.exe"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -f "$exe" ] || fail "$exe is missing: build the win32 preset first"
dump=$(i686-w64-mingw32-objdump -p "$exe") || fail "objdump"
grep -q 'file format pei-i386' <<<"$dump" || fail "not a 32-bit PE image"
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$dump" || fail "not a GUI program"
system_dlls='^(kernel32|user32|gdi32|comctl32|advapi32|shell32|ole32|msvcrt)\.dll$'
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
[ -n "$dlls" ] || fail "no imports found"
for dll in $dlls; do
  lower=$(tr 'A-Z' 'a-z' <<<"$dll")
  [[ $lower =~ $system_dlls ]] || fail "imports $dll, which is not a system DLL"
done
echo "ok: i386 GUI, imports:" $dlls
