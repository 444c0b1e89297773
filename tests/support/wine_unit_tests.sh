#!/usr/bin/env bash
# Runs one of the Windows build's unit test programs under Wine, all its
# cases in one start of the program; its exit status is the test's.
#   wine_unit_tests.sh EXE [GOOGLETEST OPTIONS...]
# The current folder stays the caller's, which Wine reaches through drive
# Z:, so that an absolute Unix path such as /tmp/x names the same file in the
# program (as Z:\tmp\x) and in the Unix commands it runs.
set -euo pipefail
exe=$1
shift
# shellcheck source=tests/support/wine_test.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine_test.sh"
need_file "$exe"
timeout 540 wine "$exe" "$@"
