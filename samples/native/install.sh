#!/bin/sh
# The sample installer of the native demo, packed as INST.EXE: says what it
# was given (its command line, the files beside it, its current folder).
# ZK_SAMPLE_REPORT and ZK_SAMPLE_EXIT work as for the Windows sample.
here=$(dirname "$0")
{
  echo "Sample installer"
  echo "Command line: $0 $*"
  echo "Folder: $here"
  echo "Files there:"
  for f in "$here"/*; do [ -f "$f" ] && echo "  $(basename "$f")"; done
  echo "Current folder: $(pwd)"
} | tee "${ZK_SAMPLE_REPORT:-/dev/null}"
exit "${ZK_SAMPLE_EXIT:-0}"
