#!/usr/bin/env bash
# Builds everything: the Windows binaries (build/win32/bin) first, since the
# native zkpack carries the Windows stub inside, then the native binaries and
# tests (build/native/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
