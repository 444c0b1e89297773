#!/usr/bin/env bash
# The folders' include graph: which project headers each folder's sources
# may name, so that the arrows run one way. A line that breaks a rule is
# printed with the rule.
#   include_graph_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
status=0
# folder : what its includes may name (an extended regular expression)
rules=(
  'format:^$'
  'arj:^(arj/|platform/files\.h$)'
  'platform:^platform/'
  'framework:^(framework/|platform/)'
  'unpackui:^(unpackui/|framework/|platform/|arj/arj\.h$|format/|res/resource\.h$)'
  'launcher:^(launcher/|unpackui/|framework/|platform/|format/|arj/arj\.h$)'
)
for rule in "${rules[@]}"; do
  folder=${rule%%:*}
  allowed=${rule#*:}
  while IFS= read -r line; do
    file=${line%%:*}
    header=$(sed -n 's/.*#include "\([^"]*\)".*/\1/p' <<<"${line#*:}")
    if ! [[ $header =~ $allowed ]]; then
      echo "FAIL: $file includes $header; $folder/ may include only $allowed" >&2
      status=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' '^#include "' "$folder" | sed 's/:[0-9]*:/:/' || true)
done
[ "$status" = 0 ] && echo "ok: the include graph runs one way"
exit "$status"
