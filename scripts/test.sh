#!/usr/bin/env bash
# Builds everything and runs every test (slow ones included) in three builds:
# the default one, AddressSanitizer + UndefinedBehaviorSanitizer, and
# ThreadSanitizer; then a short run of every fuzz target. Each test stage runs
# with a private TMPDIR; afterwards neither a vant process nor a temporary
# directory of the run may remain.
#   STAGES="default asan tsan fuzz" (default: all)   FUZZ_SECONDS=30
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

stages=${STAGES:-default asan tsan fuzz}
fuzz_seconds=${FUZZ_SECONDS:-30}
failed=()

# Sanitizers stop at the first report, with a non-zero status.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

run_preset() {
  local preset=$1
  echo "== $preset: build"
  cmake --preset "$preset" -DBUILD_TESTING=ON -DBRAIN_SPLIT_WERROR=ON >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset: tests"
  local scratch
  scratch=$(mktemp -d)
  local status=0
  TMPDIR="$scratch" ctest --preset "$preset" -j4 --timeout 300 || status=$?
  scripts/check_leftovers.sh "$scratch" || status=1
  rm -rf "$scratch"
  return $status
}

for stage in $stages; do
  case $stage in
    default|asan|tsan) run_preset "$stage" || failed+=("$stage") ;;
    fuzz) scripts/fuzz.sh "$fuzz_seconds" || failed+=("fuzz") ;;
    *) echo "unknown stage: $stage" >&2; exit 2 ;;
  esac
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED stages: ${failed[*]}"
  exit 1
fi
echo "all stages passed: $stages"
