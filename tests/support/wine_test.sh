# Sourced by the test scripts that run Windows programs under Wine, after
# they have read their arguments: `fail`, `need_file` and `need_program` for
# what a test needs, a work folder $work removed at the end (after the
# script's own `cleanup`, when it defines one), and the project's Wine
# prefix and virtual display (scripts/wine-env.sh; ZK_DISPLAY picks the
# display). $zk_top is the source tree.
zk_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# need_file FILE: a file the test reads or runs under Wine (a Windows
# build's file says how it is made).
need_file() {
  [ -f "$1" ] && return 0
  case $1 in
    *.exe) fail "$1 is missing: build the win32 preset first" ;;
    *) fail "$1 is missing" ;;
  esac
}

# need_program FILE: a native program the test runs.
need_program() {
  [ -x "$1" ] || fail "$1 is missing"
}

work=$(mktemp -d)
zk_end_test() {
  if declare -F cleanup >/dev/null; then cleanup; fi
  rm -rf "$work"
}
trap zk_end_test EXIT

# shellcheck source=scripts/wine-env.sh
. "$zk_top/scripts/wine-env.sh"
