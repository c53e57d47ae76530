#!/usr/bin/env bash
# scripts/check_layers.sh against small planted trees: each case writes a few
# files with the includes it names into an empty source root and expects the
# check to pass or to fail with a given line.
#   tests/layering/check_layers_test.sh SOURCE_ROOT
set -euo pipefail
check=${1:?usage: check_layers_test.sh SOURCE_ROOT}/scripts/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# expect NAME pass|fail PATTERN FILE=INCLUDE...: the check over a tree of the
# given files (INCLUDE empty: a file without includes) passes, or fails with
# a line matching PATTERN on standard error.
expect() {
  local name=$1 want=$2 pattern=$3
  shift 3
  local root=$work/$name
  mkdir -p "$root"
  local planted file included
  for planted in "$@"; do
    file=${planted%%=*}
    included=${planted#*=}
    mkdir -p "$root/$(dirname "$file")"
    if [ -n "$included" ]; then
      printf '#include %s\n' "$included" >>"$root/$file"
    else
      : >>"$root/$file"
    fi
  done
  local status=0
  bash "$check" "$root" >"$root.out" 2>"$root.err" || status=$?
  if [ "$want" = pass ] && [ $status -ne 0 ]; then
    echo "FAIL $name: expected a pass, got status $status:" >&2
    cat "$root.err" >&2
    failures=$((failures + 1))
  elif [ "$want" = fail ] && { [ $status -eq 0 ] || ! grep -qE "$pattern" "$root.err"; }; then
    echo "FAIL $name: expected a failure matching '$pattern', got status $status:" >&2
    cat "$root.out" "$root.err" >&2
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect runner_includes_suite fail \
  'runner/core/registry.hpp: includes suite/brain_split.hpp \(suite is not below runner/core\)' \
  'suite/brain_split.hpp=' 'runner/core/registry.hpp="suite/brain_split.hpp"'
expect runner_includes_suite_angled fail 'includes suite/brain_split.hpp \(suite is not below runner/core\)' \
  'suite/brain_split.hpp=' 'runner/core/registry.hpp=<suite/brain_split.hpp>'
expect runner_includes_src fail 'includes src/test_table.hpp \(src is not below runner/driver\)' \
  'src/test_table.hpp=' 'runner/driver/driver.cpp="src/test_table.hpp"'
expect suite_includes_tests fail 'includes tests/fixtures/fixture_row.hpp \(tests is not below suite\)' \
  'tests/fixtures/fixture_row.hpp=' 'suite/brain_split.cpp="tests/fixtures/fixture_row.hpp"'
expect platform_includes_suite fail 'includes suite/brain_split.hpp \(suite is not below platform\)' \
  'suite/brain_split.hpp=' 'platform/file.cpp="suite/brain_split.hpp"'
expect leaf_includes_machinery fail 'includes platform/machinery/sentinel.hpp \(platform/machinery is not below platform\)' \
  'platform/machinery/sentinel.hpp=' 'platform/file.cpp="platform/machinery/sentinel.hpp"'
expect unknown_prefix fail 'includes elsewhere/thing.hpp \(folder elsewhere is not in the layer table\)' \
  'runner/core/registry.hpp="elsewhere/thing.hpp"'
expect unknown_bare_header fail 'includes missing.hpp \(folder \. is not in the layer table\)' \
  'suite/brain_split.cpp="missing.hpp"'
expect unknown_folder fail 'newcode/main.cpp: folder newcode has no entry in the layer table' \
  'newcode/main.cpp='
expect downward_includes pass '' \
  'runner/runner.hpp="runner/core/panic.hpp"' 'runner/core/panic.hpp="platform/error.hpp"' \
  'platform/error.hpp=' 'suite/brain_split.hpp="runner/runner.hpp"' \
  'suite/brain_split.cpp="suite/brain_split.hpp"' 'src/main.cpp="suite/brain_split.hpp"' \
  'src/test_table.hpp="suite_name_positions.hpp"' 'tests/unit/x_test.cpp="support/probe.hpp"' \
  'tests/unit/support/probe.hpp="runner/core/panic.hpp"' 'tests/unit/support/probe.cpp="support/probe.hpp"' \
  'bench/b.cpp="suite/brain_split.hpp"' 'examples/hello_suite/hello.cpp="runner/runner.hpp"' \
  'runner/core/panic.hpp=<vector>'
expect build_folders_skipped pass '' \
  'build-ci-default/generated/x.hpp="elsewhere/y.hpp"' 'runner/runner.hpp='

if [ $failures -gt 0 ]; then
  echo "$failures case(s) failed" >&2
  exit 1
fi
echo "every case as expected"
