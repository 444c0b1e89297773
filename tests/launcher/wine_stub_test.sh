#!/usr/bin/env bash
# Runs the Windows stub under Wine with a payload attached.
#   wine_stub_test.sh CASE WIN32_BIN ATTACH_TOOL
# CASE run:    a payload that is no archive; the workspace "ZKnnnn.ins"
#              appears under the Wine %TEMP% with ZKDATA.ARJ equal to the
#              payload and RPARA.DAT equal to the argument string; the first
#              stage fails, so the box "Installer" shows and the run ends 130.
# CASE beyond: the payload's length runs one byte past the end of the file;
#              the message box "Installer" shows, Return dismisses it, and
#              the process ends with exit code 130.
# Every wine process has a time limit and is ended with the test.
set -uo pipefail
case_name=$1
bin=$2
attach=$3
exe="$bin/zkstub.exe"

stub_pid=
cleanup() {
  [ -n "$stub_pid" ] && kill "$stub_pid" 2>/dev/null
}
# The project's Wine prefix and virtual display; the display is shared with
# other tests, so the message box is told apart by its process.
# shellcheck source=tests/support/wine_test.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/wine_test.sh"
need_file "$exe"
need_program "$attach"

head -c 30000 /dev/urandom >"$work/payload"

# dismiss_box: waits for this run's message box "Installer" (the stub runs
# in the background as $stub_pid), presses Return on it and sets rc.
dismiss_box() {
  local win= child w
  # timeout's child is the Windows process, which owns its windows.
  for _ in $(seq 600); do
    kill -0 "$stub_pid" 2>/dev/null || break
    child=$(pgrep -P "$stub_pid" | head -n 1)
    for w in $(xdotool search --onlyvisible --name '^Installer$' 2>/dev/null); do
      [ -n "$child" ] && [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$child" ] && win=$w
    done
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || fail "no message box 'Installer' appeared: $(cat "$work/out")"
  sleep 0.3
  xdotool key --window "$win" Return 2>/dev/null
  wait "$stub_pid"
  rc=$?
  stub_pid=
}

case "$case_name" in
  run)
    "$attach" "$exe" "$work/payload" "$work/setup.exe" --trailer-at 0x20 --trailing 500 || fail "attach"
    # A long argument too: the argument file holds the whole string.
    long=$(head -c 3000 /dev/zero | tr '\0' 'L')
    timeout 90 wine "$work/setup.exe" '/ZKPATH=C:\Program Files\Demo' '/UPDTPATH=X:\u' "$long" >"$work/out" 2>&1 &
    stub_pid=$!
    dismiss_box
    [ "$rc" = 130 ] || fail "exit code $rc, expected 130: $(cat "$work/out")"
    # The workspace of this run: the one whose payload copy is this payload.
    found=
    # %TEMP% is C:\users\<user>\Temp, the user being the Unix one.
    for d in "$WINEPREFIX"/drive_c/users/*/Temp/ZK*.ins; do
      [ -f "$d/ZKDATA.ARJ" ] && cmp -s "$d/ZKDATA.ARJ" "$work/payload" && found="$found $d"
    done
    set -- $found
    [ $# = 1 ] || fail "expected one workspace holding the payload, found: $found"
    ws=$1
    trap 'rm -rf "$ws"; cleanup' EXIT
    [[ $(basename "$ws") =~ ^ZK[0-9]{4}\.ins$ ]] || fail "workspace name $(basename "$ws")"
    expected='"/ZKPATH=C:\Program Files\Demo" /UPDTPATH=X:\u '$long
    [ "$(cat "$ws/RPARA.DAT")" = "$expected" ] || fail "RPARA.DAT holds [$(cat "$ws/RPARA.DAT")]"
    [ "$(stat -c %s "$ws/RPARA.DAT")" = "${#expected}" ] || fail "RPARA.DAT size"
    echo "ok: $(basename "$ws") holds the payload and the argument string"
    ;;
  beyond)
    "$attach" "$exe" "$work/payload" "$work/setup.exe" --trailer-at 0x20 --silent 1 --length 30001 || fail "attach"
    timeout 90 wine "$work/setup.exe" >"$work/out" 2>&1 &
    stub_pid=$!
    dismiss_box
    [ "$rc" = 130 ] || fail "exit code $rc, expected 130"
    echo "ok: the message box showed and the run ended with 130"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
