#!/usr/bin/env bash
# The Windows stub's image: a 32-bit (i386) GUI program. It may be started
# from a downloads folder where anyone can leave a DLL: it imports only DLLs
# that Windows always takes from its system folder (the known DLLs), and it
# loads comctl32 and uxtheme, which are not among them, at run time by
# their full paths, after it has restricted the DLL search.
#   win32_imports_test.sh WIN32_BIN
set -uo pipefail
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
# It starts on Windows XP: it asks for no later Windows in its header, and
# every function it imports at load time is one XP exports (xp_imports.txt);
# newer ones are looked up at run time. XP refuses to start a program that
# imports a function its DLLs lack, with no message the stub could show.
opt() { sed -n "s/^$1[[:space:]]*//p" <<<"$dump" | head -1; }
for field in MajorOSystemVersion MajorSubsystemVersion; do
  [ "$(opt "$field")" -le 5 ] || fail "$field is $(opt "$field"): Windows XP (5.1) would refuse the image"
done
allowed=$(grep -v '^#' "$(dirname "$0")/xp_imports.txt" | awk 'NF == 2 {print tolower($1) ":" $2}')
imports=$(awk '/DLL Name:/ {dll = tolower($3); next}
               dll && /^\t[0-9a-f]+\t/ {print dll ":" $3}
               /^$/ {dll = ""}' <<<"$dump")
[ -n "$imports" ] || fail "no imported functions found"
count=0
for f in $imports; do
  grep -qxF "$f" <<<"$allowed" ||
    fail "imports ${f#*:} from ${f%%:*}, which is not on the list of functions Windows XP has (xp_imports.txt): look it up at run time, or add it to the list once XP is known to export it"
  count=$((count + 1))
done
# Looked up at run time: the names are in the image as strings.
for name in SetDefaultDllDirectories InitCommonControlsEx '\comctl32.dll' ShellExecuteExA '\shell32.dll' \
    ConvertStringSecurityDescriptorToSecurityDescriptorA '\advapi32.dll' GetTempPath2A SetWindowTheme '\uxtheme.dll' \
    NtQueryInformationFile; do
  grep -aqF "$name" "$exe" || fail "$name is not looked up at run time"
done
echo "ok: imports" $dlls "($count functions, all on Windows XP)"
