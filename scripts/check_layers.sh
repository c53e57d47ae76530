#!/usr/bin/env bash
# Fails on an include that points upward or sideways in the layering of the
# tree: each folder that holds code may include only itself and the folders
# listed for it (which are below it). Every C and C++ file of the tree is
# read (build folders and hidden folders aside), and every quoted include is
# judged, as is an angled one that names a folder of the tree.
#   - The platform leaf (platform/, its backends, internal/) never includes
#     the machinery (platform/machinery/); portable code never includes a
#     backend's files.
#   - The runner may include both levels of the platform layer; it never
#     includes the suite, the entry point or the tests.
#   - vant and tools/ include the leaf only (plus their own folders): never
#     the machinery, the backend hooks (platform/internal/) or the runner.
#   - suite/ stands on the runner's public header and the platform layer;
#     src/ (the entry point) on the suite and the runner.
#   - The tests, benchmarks and fuzz targets sit on top and may include any
#     layer below them; the example suite uses the runner's public header.
# An include whose folder the table does not know, and a file in a folder the
# table does not know, fail too.
#   scripts/check_layers.sh [SOURCE_ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

leaf="platform platform/internal"
machinery="$leaf platform/machinery"
runner_platform="platform platform/machinery"
runner_all="runner runner/core runner/options runner/select runner/term runner/events runner/execute runner/report runner/driver runner/main"
platform_all="$machinery platform/posix platform/win32 platform/machinery/posix platform/machinery/win32"
product="$runner_all $platform_all vant vant/posix vant/win32 tools/taskkill tools/taskkill/posix tools/taskkill/win32 suite src"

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
  [suite]="runner $runner_platform suite"
  [src]="runner suite src"
  [tests]="$product tests"
  [bench]="$product bench"
  [fuzz]="$product fuzz"
  [examples/hello_suite]="runner examples/hello_suite"
)

# Headers the build generates, which exist in no folder of the tree: the
# layer each belongs to.
declare -A generated=(
  [suite_name_positions.hpp]=src
)

# The layer a path belongs to (in $layer): its folder, where the backend
# folders of the platform layer (and of the machinery) are layers of their
# own, every other platform file belongs to its level, and everything under
# tests/ is one layer.
layer_of() {
  local dir=.
  [[ $1 == */* ]] && dir=${1%/*}
  case $dir in
    platform/machinery/posix*) layer=platform/machinery/posix ;;
    platform/machinery/win32*) layer=platform/machinery/win32 ;;
    platform/machinery*) layer=platform/machinery ;;
    platform/posix*) layer=platform/posix ;;
    platform/win32*) layer=platform/win32 ;;
    platform/internal*) layer=platform/internal ;;
    platform*) layer=platform ;;
    tests | tests/*) layer=tests ;;
    *) layer=$dir ;;
  esac
}

# Every folder of the source root (build and hidden folders aside): an angled
# include that starts with one of them is the tree's own.
top_folders=" "
for dir in */; do
  case $dir in build*) continue ;; esac
  top_folders+="${dir%/} "
done

violations=0
fail() {
  echo "$1" >&2
  violations=$((violations + 1))
}

files=()
while IFS= read -r file; do
  files+=("${file#./}")
done < <(find . \( -path './build*' -o -path './.*' \) -prune -o -type f \
  \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' -o -name '*.c' \) -print | sort)

for file in "${files[@]}"; do
  layer_of "$file"
  [ -n "${allowed[$layer]:-}" ] || fail "$file: folder $layer has no entry in the layer table"
done

# The file an include names: a path from the including file's folder or one
# of the folders above it (the tests add their own folders to the include
# path) when that file exists, else a path from the source root.
resolve() {
  local dir=$1 included=$2
  while [ "$dir" != . ]; do
    if [ -f "$dir/$included" ]; then
      layer_of "$dir/$included"
      return
    fi
    [[ $dir == */* ]] && dir=${dir%/*} || dir=.
  done
  if [ -n "${generated[$included]:-}" ]; then
    layer=${generated[$included]}
  else
    layer_of "$included"
  fi
}

while IFS= read -r match; do
  file=${match%%:*}
  line=${match#*:}
  if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
    included=${BASH_REMATCH[1]}
  elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^/\>]+)/([^\>]*)\> ]] &&
    [[ $top_folders == *" ${BASH_REMATCH[1]} "* ]]; then
    included=${BASH_REMATCH[1]}/${BASH_REMATCH[2]}
  else
    continue
  fi
  layer_of "$file"
  from=$layer
  permitted=${allowed[$from]:-}
  [ -n "$permitted" ] || continue
  dir=.
  [[ $file == */* ]] && dir=${file%/*}
  resolve "$dir" "$included"
  to=$layer
  if [ -z "${allowed[$to]:-}" ]; then
    fail "$file: includes $included (folder $to is not in the layer table)"
    continue
  fi
  case " $permitted " in
    *" $to "*) ;;
    *) fail "$file: includes $included ($to is not below $from)" ;;
  esac
done < <(((${#files[@]})) && grep -HE '^[[:space:]]*#[[:space:]]*include' "${files[@]}" || true)

if [ "$violations" -gt 0 ]; then
  echo "$violations include(s) against the layering" >&2
  exit 1
fi
echo "layering: every include points downward"
