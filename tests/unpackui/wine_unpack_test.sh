#!/usr/bin/env bash
# The Windows stub under Wine with a payload made by the arj archiver, and a
# small Windows program as its installer (inst_probe.exe, which records its
# command line, its current directory and whether the dialog is visible).
#   wine_unpack_test.sh CASE WIN32_BIN ATTACH_TOOL PROBE_EXE SHOT_DIR
# CASE exit:    exit codes 3, 259 and 0 pass through; the command line, the
#               current directory, the cleanup tool (a hard link planted at
#               its place left alone), both stages unpacked.
# CASE visible: flag 0: the dialog "Unpacking ...." is visible while a payload
#               of several megabytes unpacks; screenshots go to SHOT_DIR.
# CASE silent:  flag 1: the dialog is never visible at any moment.
# CASE keys:    Escape and Alt+F4 on the visible dialog change nothing.
# CASE cancel:  a click on Cancel in the middle of unpacking ends the run
#               with 1602 (ERROR_INSTALL_USEREXIT, 66 in a Unix status; the
#               probe, as a runner, reads the whole code); the installer is
#               not started and the last entries are not unpacked.
# CASE room:    a TEMP of 233 characters leaves room for the workspace and
#               the scratch file (the reader takes 255 characters); one of 234
#               is refused with the box "Installer" (F4) and 127.
# CASE branded: the stub branded by zkpack (ZK_ZKPACK: its path) with an icon,
#               version information and a manifest of each execution level:
#               the dialog still shows, and the hand-off still works.
# The display and the Wine prefix may be shared with other runs: a window
# counts only when its process is this run's stub, and the workspace is the
# one the installer of this run was started from.
set -uo pipefail
case_name=$1
bin=$2
attach=$3
probe=$4
shots=$5
exe="$bin/zkstub.exe"

run_pid=
temp=
cleanup() {
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null
  # The workspaces this script's runs left in the Wine %TEMP%.
  for d in "$temp"/ZK*.ins; do
    [ -e "$d/probe-owner-$$" ] && rm -rf "$d"
  done
}
# shellcheck source=tests/support/wine_test.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/wine_test.sh"
need_file "$exe"
need_program "$attach"
need_file "$probe"
command -v arj >/dev/null || fail "the arj archiver is missing"
# The prefix's %TEMP% as Wine's programs get it (C:\users\<user>\Temp in
# this Wine, AppData\Local\Temp in later ones), and its Unix path.
win_temp=$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r' | tail -n 1)
case $win_temp in
  [A-Za-z]:\\*) ;;
  *) fail "Wine gave no %TEMP%: [$win_temp]" ;;
esac
temp=$(winepath -u "$win_temp" 2>/dev/null)
temp=${temp%/}
[ -n "$temp" ] || fail "no Unix path for $win_temp"
mkdir -p "$temp"

# make_payload FILES SIZE [unique]: payload.arj holding INST.EXE,
# ZKDELTMP.EXE, A.TXT and ROOT.ARJ; ROOT.ARJ holds A.TXT again (other bytes;
# not with "unique", for zkpack, which refuses two entries of one name),
# FILES random files of SIZE bytes, and LAST.TXT as its last entry.
make_payload() {
  rm -rf "$work/p" "$work/r" "$work/payload.arj"
  mkdir -p "$work/p" "$work/r"
  cp "$probe" "$work/p/INST.EXE"
  printf 'cleanup tool %s' "$$" >"$work/p/ZKDELTMP.EXE"
  echo "A from the payload" >"$work/p/A.TXT"
  local names=
  if [ "${3:-}" != unique ]; then
    echo "A from the inner archive" >"$work/r/A.TXT"
    names="A.TXT"
  fi
  for i in $(seq 1 "$1"); do
    head -c "$2" /dev/urandom >"$work/r/F$i.BIN"
    names="$names F$i.BIN"
  done
  echo "the last entry" >"$work/r/LAST.TXT"
  # shellcheck disable=SC2086
  (cd "$work/r" && arj a -m1 -y ../p/ROOT.ARJ $names LAST.TXT >/dev/null) || fail "arj ROOT.ARJ"
  (cd "$work/p" && arj a -m1 -y ../payload.arj INST.EXE ZKDELTMP.EXE A.TXT ROOT.ARJ >/dev/null) ||
    fail "arj payload"
}

# start_stub FLAG EXIT [ARGS...]: runs the stub in the background from $work.
start_stub() {
  local flag=$1
  "$attach" "$exe" "$work/payload.arj" "$work/setup.exe" --trailer-at 0x20 --silent "$flag" ||
    fail "attach"
  shift
  start_setup "$@"
}

# start_setup EXIT [ARGS...]: runs $work/setup.exe in the background.
start_setup() {
  local code=$1
  shift
  rm -f "$work/probe.txt"
  (cd "$work" && ZK_PROBE_OUT="$work/probe.txt" ZK_PROBE_EXIT=$code exec timeout 120 wine setup.exe "$@") \
    >"$work/out" 2>&1 &
  run_pid=$!
}

# workspace_of_run: the workspace the probe was started from; sets ws.
workspace_of_run() {
  local line
  line=$(sed -n 1p "$work/probe.txt" 2>/dev/null)
  [ -n "$line" ] || fail "the installer did not run: $(cat "$work/out")"
  ws=$(winepath -u "${line%%\\inst.exe*}" 2>/dev/null)
  ws=${ws%/}
  [ -d "$ws" ] || fail "no workspace at $ws"
  touch "$ws/probe-owner-$$"
}

# finish_stub: waits for the stub; sets rc and ws.
finish_stub() {
  wait "$run_pid"
  rc=$?
  run_pid=
  workspace_of_run
}

# Whether process $1 is this run's stub: it carries this run's probe file in
# its environment (a stub inside a Wine desktop is no child of ours).
is_this_run() {
  # grep reads to the end (no -q), so that tr never writes into a closed pipe.
  tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -xF "ZK_PROBE_OUT=$work/probe.txt" >/dev/null
}

# The visible dialog window of this run, or nothing.
visible_dialog() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Unpacking \.\.\.\.$' 2>/dev/null); do
    if is_this_run "$(xdotool getwindowpid "$w" 2>/dev/null)"; then
      echo "$w"
      return
    fi
  done
}

# wait_visible: polls until this run's dialog is visible; sets win.
wait_visible() {
  win=
  for _ in $(seq 1500); do
    kill -0 "$run_pid" 2>/dev/null || break
    win=$(visible_dialog)
    [ -n "$win" ] && return 0
    sleep 0.01
  done
  fail "the dialog never became visible: $(cat "$work/out")"
}

# installer_started_by GONE: whether this run's installer has started, by
# now or, when the dialog has gone away (GONE not empty), within 1.5 s of it.
# The installer's start hides the dialog right before the probe writes its
# file, so a dialog that went away that close to it was hidden by the start,
# and the unpacking was too short for a check of keys or Cancel.
installer_started_by() {
  if [ -n "$1" ]; then
    for _ in $(seq 150); do
      [ -f "$work/probe.txt" ] && break
      sleep 0.01
    done
  fi
  [ -f "$work/probe.txt" ]
}

check_unpacked() {
  [ "$(cat "$ws/A.TXT")" = "A from the payload" ] || fail "A.TXT is not the payload's"
  [ "$(cat "$ws/LAST.TXT")" = "the last entry" ] || fail "LAST.TXT missing"
  cmp -s "$ws/NEWFILE.TMP" "$work/r/LAST.TXT" || fail "NEWFILE.TMP is not the last entry"
  cmp -s "$ws/INST.EXE" "$probe" || fail "INST.EXE differs from the probe"
}

case "$case_name" in
  exit)
    make_payload 3 1000
    rm -f "$temp/ZKDELTMP.EXE"
    # Another user's file, hard-linked where the cleanup tool goes: the copy
    # must replace the link, not write through it.
    victim="$temp/victim-$$"
    echo "someone else's" >"$victim"
    chmod 640 "$victim"
    ln "$victim" "$temp/ZKDELTMP.EXE" || fail "hard link"
    start_stub 0 3 '/ZKPATH=C:\Program Files\App'
    finish_stub
    [ "$(cat "$victim")" = "someone else's" ] || fail "the cleanup tool was written through a hard link"
    [ "$(stat -c %a "$victim")" = 640 ] || fail "the linked file's mode changed"
    rm -f "$victim"
    [ "$rc" = 3 ] || fail "exit code $rc, expected 3: $(cat "$work/out")"
    check_unpacked
    # The forwarded value runs to the end of the argument string, so the
    # closing quote that Wine put around the blank comes with it.
    want="$win_temp\\$(basename "$ws")\\inst.exe /STANDARD C:\\Program Files\\App\""
    [ "$(sed -n 1p "$work/probe.txt")" = "$want" ] ||
      fail "command line [$(sed -n 1p "$work/probe.txt")], expected [$want]"
    [ "$(sed -n 2p "$work/probe.txt")" = "$(winepath -w "$work" 2>/dev/null)" ] ||
      fail "current directory [$(sed -n 2p "$work/probe.txt")], expected the stub's"
    [ "$(sed -n 3p "$work/probe.txt")" = "dialog hidden" ] || fail "the dialog was visible during the wait"
    [ "$(cat "$temp/ZKDELTMP.EXE")" = "cleanup tool $$" ] || fail "no cleanup tool in %TEMP%"

    # 259 does not fit a Unix exit status: the probe runs the stub and
    # reports its whole exit code.
    rm -f "$temp/ZKDELTMP.EXE"
    "$attach" "$exe" "$work/payload.arj" "$work/setup.exe" --trailer-at 0x20 --silent 1 || fail "attach"
    rm -f "$work/probe.txt" "$work/code.txt"
    (cd "$work" && ZK_PROBE_OUT="$work/probe.txt" ZK_PROBE_EXIT=259 ZK_PROBE_RUN_OUT="$work/code.txt" \
      ZK_PROBE_RUN="$(winepath -w "$work/setup.exe" 2>/dev/null)" exec timeout 120 wine "$probe") \
      >"$work/out" 2>&1 &
    run_pid=$!
    finish_stub
    [ "$rc" = 0 ] || fail "the runner failed: $rc"
    [ "$(cat "$work/code.txt" 2>/dev/null)" = 259 ] || fail "exit code $(cat "$work/code.txt"), expected 259"
    want="$win_temp\\$(basename "$ws")\\inst.exe /SILENT"
    [ "$(sed -n 1p "$work/probe.txt")" = "$want" ] || fail "silent command line [$(sed -n 1p "$work/probe.txt")]"
    [ ! -e "$temp/ZKDELTMP.EXE" ] || fail "a silent run copied the cleanup tool"

    start_stub 2 0
    finish_stub
    [ "$rc" = 0 ] || fail "exit code $rc, expected 0"
    [ "$(sed -n 1p "$work/probe.txt" | sed 's/.* //')" = "/STANDARD" ] || fail "flag 2 is not standard"
    echo "ok: exit codes 3, 259 and 0; command lines, directory and cleanup tool right"
    ;;
  visible)
    # A run that unpacked too fast for the screenshot (its installer had
    # started) is repeated with a payload four times as long.
    shot=
    for entries in 150 600 2400; do
      make_payload "$entries" 10000
      start_stub 0 0
      wait_visible
      # Let the bar move, then take the screen.
      sleep 0.6
      if [ -n "$(visible_dialog)" ] && [ ! -f "$work/probe.txt" ]; then
        eval "$(xdotool getwindowgeometry --shell "$win")"
        mkdir -p "$shots"
        import -window root "$work/root.png" && convert "$work/root.png" \
          -crop "$((WIDTH + 20))x$((HEIGHT + 20))+$((X > 10 ? X - 10 : 0))+$((Y > 10 ? Y - 10 : 0))" \
          +repage "$shots/unpack_dialog.png" || fail "screenshot"
        shot=1
      fi
      finish_stub
      [ "$rc" = 0 ] || fail "exit code $rc"
      check_unpacked
      [ -n "$shot" ] && break
    done
    [ -n "$shot" ] || fail "even $entries entries unpacked too fast for a screenshot"
    # With a caption: the same run inside a Wine desktop, which draws window
    # frames (its exit status is the desktop's, so it is not looked at).
    rm -f "$work/probe.txt"
    (cd "$work" && ZK_PROBE_OUT="$work/probe.txt" exec timeout 60 wine explorer /desktop=zkshot$$,520x160 setup.exe) \
      >/dev/null 2>&1 &
    run_pid=$!
    wait_visible
    sleep 0.6
    import -window root "$work/root.png" &&
      convert "$work/root.png" -crop 520x160+0+0 +repage "$shots/unpack_dialog_caption.png" ||
      fail "screenshot in a desktop"
    # The desktop outlives the stub: wait for the installer, then end it.
    for _ in $(seq 600); do
      [ -s "$work/probe.txt" ] && break
      sleep 0.05
    done
    kill "$run_pid" 2>/dev/null
    wait "$run_pid" 2>/dev/null
    run_pid=
    workspace_of_run
    echo "ok: the dialog was visible; screenshots in $shots"
    ;;
  silent)
    make_payload 150 40000
    start_stub 1 4
    polls=0
    while kill -0 "$run_pid" 2>/dev/null; do
      [ -z "$(visible_dialog)" ] || fail "the silent dialog became visible"
      polls=$((polls + 1))
    done
    finish_stub
    [ "$rc" = 4 ] || fail "exit code $rc, expected 4"
    check_unpacked
    [ -f "$work/probe.txt" ] || fail "the installer did not run"
    echo "ok: never visible in $polls polls; unpacked and installed"
    ;;
  keys)
    # The check needs the unpacking to outlast it. The faster the stub, the
    # sooner the installer's start hides the dialog; a run that ended too
    # soon for the check is repeated with a payload four times as long.
    for entries in 1000 4000 16000; do
      make_payload "$entries" 2500
      start_stub 0 6
      wait_visible
      xdotool key --window "$win" Escape 2>/dev/null
      sleep 0.2
      xdotool key --window "$win" alt+F4 2>/dev/null
      # Wine takes up to a second to withdraw a hidden window from the X
      # display, so the dialog must stay visible for longer than that.
      gone=
      until_ms=$(($(date +%s%3N) + 1500))
      while [ "$(date +%s%3N)" -lt "$until_ms" ]; do
        [ -n "$(visible_dialog)" ] || { gone=1; break; }
        sleep 0.02
      done
      installer_started_by "$gone" && too_soon=1 || too_soon=
      finish_stub
      [ -n "$too_soon" ] && continue
      [ -z "$gone" ] || fail "the dialog went away after Escape or Alt+F4"
      [ "$rc" = 6 ] || fail "exit code $rc, expected 6"
      check_unpacked
      echo "ok: Escape and Alt+F4 changed nothing ($entries entries)"
      exit 0
    done
    fail "even $entries entries unpacked too fast for the check"
    ;;
  cancel)
    # The probe runs the stub, so that the whole 32-bit code is read; a run
    # that ended before the click took effect is repeated with a longer payload.
    for entries in 1000 4000 16000; do
      make_payload "$entries" 2500
      "$attach" "$exe" "$work/payload.arj" "$work/setup.exe" --trailer-at 0x20 --silent 0 || fail "attach"
      rm -f "$work/probe.txt" "$work/code.txt"
      (cd "$work" && ZK_PROBE_OUT="$work/probe.txt" ZK_PROBE_EXIT=5 ZK_PROBE_RUN_OUT="$work/code.txt" \
        ZK_PROBE_RUN="$(winepath -w "$work/setup.exe" 2>/dev/null)" exec timeout 120 wine "$probe") \
        >"$work/out" 2>&1 &
      run_pid=$!
      wait_visible
      sleep 0.2
      eval "$(xdotool getwindowgeometry --shell "$win")"
      # The Cancel button's middle: dialog units (216, 41) of (248, 55).
      xdotool mousemove $((X + WIDTH * 216 / 248)) $((Y + HEIGHT * 41 / 55)) click 1 2>/dev/null
      wait "$run_pid"
      run_pid=
      code=$(cat "$work/code.txt" 2>/dev/null)
      # An installer that started means the unpacking was over before the click.
      [ -f "$work/probe.txt" ] && [ "$code" = 5 ] && continue
      [ "$code" = 1602 ] || fail "exit code [$code], expected 1602: $(cat "$work/out")"
      [ ! -f "$work/probe.txt" ] || fail "the installer was started after Cancel"
      # The workspace of this run: the newest one holding this payload.
      ws=
      for d in "$temp"/ZK*.ins; do
        cmp -s "$d/ZKDATA.ARJ" "$work/payload.arj" && ws=$d
      done
      [ -n "$ws" ] || fail "no workspace holds this payload"
      touch "$ws/probe-owner-$$"
      [ ! -f "$ws/LAST.TXT" ] || fail "the inner archive was unpacked to its end"
      echo "ok: Cancel ended the run with 1602, without the installer ($entries entries)"
      exit 0
    done
    fail "even $entries entries unpacked too fast for the check"
    ;;
  branded)
    zkpack=${ZK_ZKPACK:?ZK_ZKPACK names the zkpack to brand with}
    convert -size 64x64 gradient:red-blue -define icon:auto-resize=48,32,16 "$work/app.ico" || fail "convert"
    for level in asInvoker highestAvailable requireAdministrator; do
      make_payload 150 10000 unique
      "$zkpack" pack -o "$work/setup.exe" --stub "$exe" --payload "$work/payload.arj" --icon "$work/app.ico" \
        --product "Branded $level" --file-version 2.1.0.7 --manifest "$level" >/dev/null || fail "zkpack pack"
      wrestool -l --type=24 "$work/setup.exe" | grep -q . || fail "no manifest in the branded stub"
      start_setup 7 '/ZKPATH=C:\App'
      wait_visible
      finish_stub
      [ "$rc" = 7 ] || fail "$level: exit code $rc, expected 7: $(cat "$work/out")"
      check_unpacked
      sed -n 1p "$work/probe.txt" | grep -q 'inst\.exe /STANDARD C:\\App' ||
        fail "$level: command line [$(sed -n 1p "$work/probe.txt")]"
    done
    echo "ok: branded with each execution level, the dialog showed and the installer ran"
    ;;
  room)
    make_payload 1 100
    "$attach" "$exe" "$work/payload.arj" "$work/setup.exe" --trailer-at 0x20 --silent 1 || fail "attach"
    for length in 233 234; do
      # The prefix's %TEMP%, then folders up to the length, the trailing
      # backslash that GetTempPathA adds counted.
      wtemp=$win_temp
      utemp="$temp"
      while [ $((${#wtemp} + 1)) -lt "$length" ]; do
        piece=$((length - ${#wtemp} - 2))
        [ "$piece" -gt 100 ] && piece=100
        name=$(head -c "$piece" /dev/zero | tr '\0' 'd')
        wtemp="$wtemp\\$name"
        utemp="$utemp/$name"
      done
      [ $((${#wtemp} + 1)) = "$length" ] || fail "TEMP of ${#wtemp} characters"
      mkdir -p "$utemp"
      rm -f "$work/probe.txt" "$work/code.txt"
      (cd "$work" && ZK_PROBE_OUT="$work/probe.txt" ZK_PROBE_EXIT=5 ZK_PROBE_RUN_OUT="$work/code.txt" \
        ZK_PROBE_TEMP="$wtemp" ZK_PROBE_RUN="$(winepath -w "$work/setup.exe" 2>/dev/null)" \
        exec timeout 120 wine "$probe") >"$work/out" 2>&1 &
      run_pid=$!
      if [ "$length" = 234 ]; then
        box=
        for _ in $(seq 600); do
          for w in $(xdotool search --onlyvisible --name '^Installer$' 2>/dev/null); do
            is_this_run "$(xdotool getwindowpid "$w" 2>/dev/null)" && box=$w
          done
          [ -n "$box" ] && break
          kill -0 "$run_pid" 2>/dev/null || break
          sleep 0.1
        done
        [ -n "$box" ] || fail "no box 'Installer' for a TEMP of $length characters"
        sleep 0.3
        xdotool key --window "$box" Return 2>/dev/null
      fi
      wait "$run_pid"
      run_pid=
      code=$(cat "$work/code.txt" 2>/dev/null)
      if [ "$length" = 233 ]; then
        [ "$code" = 5 ] || fail "TEMP of 233: exit code [$code], expected the installer's 5: $(cat "$work/out")"
        ws=$(find "$utemp" -maxdepth 1 -name 'ZK*.ins' | head -n 1)
        [ -f "$ws/INST.EXE" ] || fail "no workspace below the TEMP of 233"
      else
        [ "$code" = 127 ] || fail "TEMP of 234: exit code [$code], expected 127"
        [ ! -f "$work/probe.txt" ] || fail "the installer ran below a TEMP without room"
        [ -z "$(find "$utemp" -maxdepth 1 -name 'ZK*.ins')" ] || fail "a workspace was made"
      fi
      first=${utemp#"$temp"/}
      rm -rf "${temp:?}/${first%%/*}"
    done
    echo "ok: TEMP of 233 characters runs, 234 ends with F4 and 127"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
