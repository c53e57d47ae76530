#!/usr/bin/env bash
# Checks the tree's shell scripts and C++ layout (scripts/lint.sh), then
# builds everything and runs every test in three builds: the default one
# (slow tests included), AddressSanitizer + UndefinedBehaviorSanitizer, and
# ThreadSanitizer; then a short run of every fuzz target; then the Windows
# cross build, whose tests run under Wine. Each test stage runs with a private
# TMPDIR (the Windows stage: a private Wine prefix); afterwards neither a
# daemon process nor a temporary directory of the run may remain.
#   STAGES="lint default asan tsan fuzz windows" (default)   FUZZ_SECONDS=30
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

stages=${STAGES:-lint default asan tsan fuzz windows}
fuzz_seconds=${FUZZ_SECONDS:-30}
failed=()

# Scratch folders of the stage under way, removed also when the run is
# interrupted. The Wine prefix the Windows stage made is the only one whose
# server this script stops: a WINEPREFIX inherited from the caller is the
# caller's, left running and on disk as it was.
scratch_dirs=()
own_wine_prefix=
remove_scratch() {
  if [ -n "$own_wine_prefix" ]; then
    WINEPREFIX=$own_wine_prefix scripts/wineserver.sh -k 2>/dev/null || true
    sleep 1
    scripts/remove_wine_server_dir.sh "$own_wine_prefix" || true
  fi
  local dir
  for dir in "${scratch_dirs[@]}"; do rm -rf "$dir"; done
}
trap remove_scratch EXIT
trap 'exit 130' INT TERM

# Sanitizers stop at the first report, with a non-zero status.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# Each stage builds with its ci-* preset (CMakePresets.json: the user preset
# of the same name with the tests and warnings as errors). The slow-labelled
# tests wait out real 30-second windows: they prove timing, not memory or
# thread safety, so the sanitizer builds leave them out.
run_preset() {
  local stage=$1
  local preset=ci-$stage
  local select=()
  [ "$stage" = default ] || select=(-LE slow)
  echo "== $stage: build"
  cmake --preset "$preset" >/dev/null || return 1
  cmake --build --preset "$preset" || return 1
  echo "== $stage: tests"
  local scratch
  scratch=$(mktemp -d)
  scratch_dirs+=("$scratch")
  local status=0
  TMPDIR="$scratch" ctest --preset "$preset" -j4 --timeout 300 "${select[@]}" || status=$?
  scripts/check_leftovers.sh "$scratch" || status=1
  rm -rf "$scratch"
  return $status
}

# The Windows executables, built with mingw-w64 and tested under Wine in a
# prefix of their own. A persistent wineserver runs for the whole stage:
# without it every program start waits for the previous server to leave, and
# Wine's service processes would hold CTest's output pipes open.
run_windows() {
  scripts/deps.sh windows || return 1
  echo "== windows: build"
  cmake --preset ci-windows >/dev/null || return 1
  cmake --build --preset ci-windows || return 1
  echo "== windows: tests"
  local prefix
  prefix=$(mktemp -d)
  scratch_dirs+=("$prefix")
  own_wine_prefix=$prefix
  export WINEPREFIX=$prefix
  local status=0
  scripts/wine_run.sh wineboot --init >/dev/null 2>&1 || status=1
  local wine_temp
  wine_temp=$(scripts/wine_temp_dir.sh)
  local before
  before=$(ls -A "$wine_temp" 2>/dev/null || true)
  scripts/wineserver_start.sh || status=1
  # Slow tests wait out real 30-second windows; the default build proves
  # those. Wine now and then never reports the end of a process that has
  # finished (seen on tests that start no child at all): a failed test gets
  # one more try, named here, and a test whose second try fails as well
  # fails the stage.
  # A second try is only for tests that ran and failed: the list of an
  # earlier run must not stand in for this one's, and a run that could not
  # list its tests (CMake Error from test discovery) fails as it is.
  local tests_status=0
  local failed_log=build-windows/Testing/Temporary/LastTestsFailed.log
  local ctest_log=$prefix.ctest.log
  scratch_dirs+=("$ctest_log")
  rm -f "$failed_log"
  ctest --preset ci-windows -j4 --timeout 300 -LE slow 2>&1 | tee "$ctest_log" || tests_status=$?
  if grep -q '^CMake Error' "$ctest_log"; then
    echo "== windows: CTest could not list or start every test (CMake Error above): no second try"
    ((tests_status != 0)) || tests_status=1
  elif ((tests_status != 0)) && [[ -s $failed_log ]]; then
    local retried
    retried=$(cut -d: -f2- "$failed_log" | tr '\n' ' ')
    echo "== windows: tests that needed a second try: $retried"
    tests_status=0
    ctest --preset ci-windows -j4 --timeout 300 -LE slow --rerun-failed || tests_status=$?
    ((tests_status == 0)) || echo "== windows: failed their second try as well: $(cut -d: -f2- "$failed_log" | tr '\n' ' ')"
  fi
  ((tests_status == 0)) || status=$tests_status
  scripts/check_wine_leftovers.sh "$wine_temp" "$before" || status=1
  scripts/wineserver.sh -k 2>/dev/null || true
  scripts/wineserver.sh -w 2>/dev/null || true
  scripts/remove_wine_server_dir.sh "$prefix" || status=1
  own_wine_prefix=
  unset WINEPREFIX
  rm -rf "$prefix"
  return $status
}

for stage in $stages; do
  stage_start=$SECONDS
  case $stage in
    lint) scripts/lint.sh || failed+=("lint") ;;
    default|asan|tsan) run_preset "$stage" || failed+=("$stage") ;;
    fuzz) scripts/fuzz.sh "$fuzz_seconds" || failed+=("fuzz") ;;
    windows) run_windows || failed+=("windows") ;;
    *) echo "unknown stage: $stage" >&2; exit 2 ;;
  esac
  echo "== $stage: $((SECONDS - stage_start)) s"
done
echo "== all stages: $SECONDS s"

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED stages: ${failed[*]}"
  exit 1
fi
echo "all stages passed: $stages"
