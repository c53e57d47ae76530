#!/usr/bin/env bash
# Fails on an include that points upward or sideways in the layering of the
# runner, the platform layer and the bundled programs: each folder may
# include only itself and the folders listed for it (which are below it).
#   - The platform leaf (platform/, its backends, internal/) never includes
#     the machinery (platform/machinery/); portable code never includes a
#     backend's files.
#   - The runner may include both levels of the platform layer.
#   - vant and tools/ include the leaf only (plus their own folders): never
#     the machinery, the backend hooks (platform/internal/) or the runner.
#   scripts/check_layers.sh [SOURCE_ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

leaf="platform platform/internal"
machinery="$leaf platform/machinery"
runner_platform="platform platform/machinery"

declare -A allowed=(
  [platform]="$leaf"
  [platform/internal]="platform platform/internal"
  [platform/posix]="$leaf platform/posix"
  [platform/win32]="$leaf platform/win32"
  [platform/machinery]="$machinery"
  [platform/machinery/posix]="$machinery platform/posix platform/machinery/posix"
  [platform/machinery/win32]="$machinery platform/win32 platform/machinery/win32"
  [runner]="runner runner/core"
  [runner/core]="$runner_platform runner/core"
  [runner/options]="$runner_platform runner/core runner/options"
  [runner/select]="runner/core runner/options runner/select"
  [runner/term]="$runner_platform runner/core runner/term"
  [runner/events]="runner/core runner/events"
  [runner/report]="$runner_platform runner/core runner/options runner/term runner/events runner/report"
  [runner/execute]="$runner_platform runner/core runner/options runner/select runner/events runner/execute"
  [runner/main]="runner"
  [runner/driver]="runner $runner_platform runner/core runner/options runner/select runner/term runner/events runner/execute runner/report runner/driver"
  [vant]="platform vant"
  [vant/posix]="platform platform/posix vant vant/posix"
  [vant/win32]="platform platform/win32 vant vant/win32"
  [tools/taskkill]="platform tools/taskkill"
  [tools/taskkill/posix]="platform platform/posix tools/taskkill tools/taskkill/posix"
  [tools/taskkill/win32]="platform platform/win32 tools/taskkill tools/taskkill/win32"
)

# The layer a file or an included path belongs to: its folder, where the
# backend folders of the platform layer (and of the machinery) are layers of
# their own and every other platform file belongs to its level.
layer_of() {
  local dir
  dir=$(dirname "$1")
  case $dir in
    platform/machinery/posix*) echo platform/machinery/posix ;;
    platform/machinery/win32*) echo platform/machinery/win32 ;;
    platform/machinery*) echo platform/machinery ;;
    platform/posix*) echo platform/posix ;;
    platform/win32*) echo platform/win32 ;;
    platform/internal*) echo platform/internal ;;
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
  done < <(sed -n 's/^#include "\(\(runner\|platform\|vant\|tools\)\/[^"]*\)".*/\1/p' "$file")
done < <(find platform runner vant tools -name '*.hpp' -o -name '*.cpp' | sort)

if [ "$violations" -gt 0 ]; then
  echo "$violations include(s) against the layering" >&2
  exit 1
fi
echo "layering: every include points downward"
