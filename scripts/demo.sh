#!/usr/bin/env bash
# Builds everything and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
echo "demo: built build/native/bin and build/win32/bin"
