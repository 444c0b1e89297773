#!/usr/bin/env bash
# Replays fuzz target TARGET's seeds (fuzz/make_seeds.sh) with its plain
# replayer REPLAYER:
#   replay.sh REPLAYER TARGET
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
bash "$here/make_seeds.sh" "$seeds" "$2"
"$1" "$seeds"
