#!/usr/bin/env bash
# The Windows stub's image: a 32-bit (i386) GUI program. It may be started
# from a downloads folder where anyone can leave a DLL: it imports only DLLs
# that Windows always takes from its system folder (the known DLLs), and it
# loads comctl32, which is not one of them, at run time by its full path,
# after it has restricted the DLL search.
#   win32_imports_test.sh WIN32_BIN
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
known='^(kernel32|user32|gdi32|msvcrt|advapi32|shell32|ole32|oleaut32|shlwapi|comdlg32|rpcrt4|setupapi|ws2_32)\.dll$'
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z')
[ -n "$dlls" ] || fail "no imports found"
for dll in $dlls; do
  [[ $dll =~ $known ]] || fail "imports $dll, which Windows may load from the program's folder"
done
# Looked up at run time: the names are in the image as strings.
for name in SetDefaultDllDirectories InitCommonControlsEx '\comctl32.dll' ShellExecuteExA '\shell32.dll' \
    ConvertStringSecurityDescriptorToSecurityDescriptorA '\advapi32.dll' GetTempPath2A; do
  grep -aqF "$name" "$exe" || fail "$name is not looked up at run time"
done
echo "ok: imports" $dlls
