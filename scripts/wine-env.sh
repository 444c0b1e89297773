# Sourced by the scripts and tests that run Windows programs: a Wine prefix of
# the project's own under build/, and a virtual display unless one is given.
#   . scripts/wine-env.sh   then   wine prog.exe
# ZK_DISPLAY picks the display number of the virtual X server (default 93).
# The virtual X server, when this started one, stays for later runs (the
# tests each source this); zk_stop_display ends it, as scripts/test.sh and
# scripts/demo.sh do when they finish.
zk_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
zk_xvfb_pid=${zk_xvfb_pid:-}
export WINEPREFIX=${WINEPREFIX:-$zk_top/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}

if [ -z "${ZK_KEEP_DISPLAY:-}" ]; then
  zk_disp=${ZK_DISPLAY:-93}
  if ! xdpyinfo -display ":$zk_disp" >/dev/null 2>&1; then
    Xvfb ":$zk_disp" -screen 0 1024x768x24 >/dev/null 2>&1 &
    zk_xvfb_pid=$!
    for _ in $(seq 50); do
      xdpyinfo -display ":$zk_disp" >/dev/null 2>&1 && break
      sleep 0.1
    done
  fi
  export DISPLAY=":$zk_disp"
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # A fresh prefix takes about 12 s; every later run of a program 1-3 s.
  flock "$(dirname "$WINEPREFIX")" wineboot -i >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
fi

# Ends the virtual X server this started, if it did; nothing otherwise.
zk_stop_display() {
  if [ -n "${zk_xvfb_pid:-}" ]; then
    kill "$zk_xvfb_pid" 2>/dev/null || true
    wait "$zk_xvfb_pid" 2>/dev/null || true
    zk_xvfb_pid=
  fi
}
