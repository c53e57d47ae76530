#!/usr/bin/env bash
# Fails on an include that points upward in the layering of the runner and
# the platform layer: each folder may include only itself and the folders
# listed for it (which are below it). Portable platform code never includes
# a backend's files.
#   scripts/check_layers.sh [SOURCE_ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A allowed=(
  [platform]="platform"
  [platform/posix]="platform platform/posix"
  [platform/win32]="platform platform/win32"
  [runner]="runner runner/core"
  [runner/core]="platform runner/core"
  [runner/options]="platform runner/core runner/options"
  [runner/select]="runner/core runner/options runner/select"
  [runner/term]="platform runner/core runner/term"
  [runner/events]="runner/core runner/events"
  [runner/report]="platform runner/core runner/options runner/term runner/events runner/report"
  [runner/execute]="platform runner/core runner/options runner/select runner/events runner/execute"
  [runner/main]="runner"
  [runner/driver]="runner platform runner/core runner/options runner/select runner/term runner/events runner/execute runner/report runner/driver"
)

# The layer a file or an included path belongs to: its folder, except that a
# platform file outside a backend folder is the portable layer.
layer_of() {
  local dir
  dir=$(dirname "$1")
  case $dir in
    platform/posix*|platform/win32*) echo "${dir%%/*}/$(cut -d/ -f2 <<<"$dir")" ;;
    platform*) echo platform ;;
    *) echo "$dir" ;;
  esac
}

violations=0
while IFS= read -r file; do
  from=$(layer_of "$file")
  permitted=${allowed[$from]:-}
  if [ -z "$permitted" ]; then
    echo "$file: folder $from has no entry in the layer table" >&2
    violations=$((violations + 1))
    continue
  fi
  while IFS= read -r included; do
    to=$(layer_of "$included")
    case " $permitted " in
      *" $to "*) ;;
      *) echo "$file: includes $included ($to is not below $from)" >&2
         violations=$((violations + 1)) ;;
    esac
  done < <(sed -n 's/^#include "\(\(runner\|platform\)\/[^"]*\)".*/\1/p' "$file")
done < <(find platform runner -name '*.hpp' -o -name '*.cpp' | sort)

if [ "$violations" -gt 0 ]; then
  echo "$violations include(s) against the layering" >&2
  exit 1
fi
echo "layering: every include points downward"
