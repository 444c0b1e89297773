#!/usr/bin/env bash
# The main job: builds everything, packs the sample (samples/) into a setup
# executable with zkpack and runs it.
#   scripts/demo.sh            the Windows installer build/demo/setup.exe, run
#                              under Wine (in a virtual display of its own when
#                              there is no DISPLAY)
#   scripts/demo.sh --native   the native stub, build/demo/setup, run here
# The sample installer closes its window by itself after a few seconds
# (ZK_SAMPLE_CLOSE_AFTER, default 6), so the demo always ends by itself.
set -euo pipefail
cd "$(dirname "$0")/.."
native=0
case "${1:-}" in
  --native) native=1 ;;
  "") ;;
  *) echo "usage: scripts/demo.sh [--native]" >&2; exit 2 ;;
esac

bash scripts/build.sh
zkpack=build/native/bin/zkpack
out=build/demo
report=$PWD/$out/installer-report.txt
mkdir -p "$out"
# Each way clears only its own files: the other way's demo stays.
if [ "$native" = 1 ]; then
  rm -rf "$out/setup" "$out/tmp"
  mkdir -p "$out/tmp"
else
  rm -f "$out/setup.exe" "$out/screenshot.png" "$report"
fi

if [ "$native" = 1 ]; then
  setup=$out/setup
  "$zkpack" pack -o "$setup" --stub build/native/bin/zkstub \
    --installer samples/native/install.sh --cleanup samples/native/cleanup.sh \
    --outer samples/outer --root samples/files
  "$zkpack" info "$setup"
  echo "demo: running $setup (workspace below $out/tmp)"
  set +e
  TMPDIR=$PWD/$out/tmp "$setup" /ZKPATH=/opt/sample
  code=$?
  set -e
  workspace=$(ls -d "$out"/tmp/ZK*.ins 2>/dev/null | head -1)
else
  setup=$out/setup.exe
  # Branded as an author would: an icon (drawn here by ImageMagick), the
  # version information Explorer shows, and a manifest that asks for no
  # elevation.
  convert -size 64x64 gradient:navy-gold -define icon:auto-resize=48,32,16 "$out/sample.ico"
  "$zkpack" pack -o "$setup" --installer build/win32/bin/sample_installer.exe \
    --cleanup build/win32/bin/sample_cleanup.exe --outer samples/outer --root samples/files \
    --icon "$out/sample.ico" --product "zkstub sample" --company "zkstub" --file-version 1.0.0.0 \
    --description "zkstub sample setup" --manifest asInvoker
  "$zkpack" info "$setup"
  [ -n "${DISPLAY:-}" ] && export ZK_KEEP_DISPLAY=1
  # shellcheck source=scripts/wine-env.sh
  . scripts/wine-env.sh
  trap zk_stop_display EXIT
  # The Wine user's temporary folder, where the stub makes its workspace.
  temp=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')")
  temp=$(readlink -f "$temp")
  before=$(ls -d "$temp"/ZK*.ins 2>/dev/null || true)
  echo "demo: running $setup under Wine on display $DISPLAY"
  set +e
  ZK_SAMPLE_REPORT=$(winepath -w "$report") ZK_SAMPLE_CLOSE_AFTER=${ZK_SAMPLE_CLOSE_AFTER:-6} \
    wine "$setup" '/ZKPATH=C:\Sample' &
  pid=$!
  # A picture of the installer's window while it is up.
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name '^Sample installer$' >/dev/null 2>&1 && break
    sleep 0.2
  done
  # The stub hides its dialog as it starts the installer; without a window
  # manager, Wine takes up to two seconds to take it off the display.
  for _ in $(seq 30); do
    xdotool search --onlyvisible --name '^Unpacking \.\.\.\.$' >/dev/null 2>&1 || break
    sleep 0.1
  done
  sleep 0.5
  import -window root "$out/screenshot.png" 2>/dev/null || true
  wait "$pid"
  code=$?
  set -e
  workspace=$(comm -13 <(echo "$before" | sort) <(ls -d "$temp"/ZK*.ins 2>/dev/null | sort) | head -1)
fi

if [ "$native" = 0 ]; then
  echo
  echo "demo: the installer program reported:"
  sed 's/\r$//; s/^/  /' "$report" 2>/dev/null || echo "  (nothing: it did not run)"
fi
echo
echo "demo: exit code $code (the installer's)"
echo "demo: the setup executable is $setup"
[ -n "${workspace:-}" ] && echo "demo: it unpacked into $workspace"
[ "$native" = 0 ] && [ -f "$out/screenshot.png" ] && echo "demo: a screenshot of the installer's window is $out/screenshot.png"
exit "$code"
