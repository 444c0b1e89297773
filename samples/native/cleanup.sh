#!/bin/sh
# The sample cleanup tool of the native demo, packed as ZKDELTMP.EXE. The
# stub copies it beside its workspaces ("ZK" + four digits + ".ins"); run
# from there, it removes the workspaces that hold files only.
here=$(dirname "$0")
for d in "$here"/ZK[0-9][0-9][0-9][0-9].ins; do
  [ -d "$d" ] || continue
  find "$d" -mindepth 1 -type d | grep -q . && continue
  rm -f "$d"/* && rmdir "$d"
done
