#!/usr/bin/env bash
# The Windows executables under Wine, measured against the Linux build in the
# same script, rounds interleaved so a noisy stretch of the machine hits both:
#   - a default brain_split run against the bundled daemon (wall ms, median
#     of the rounds): brain_split.exe + vant.exe under Wine vs the Linux
#     build, and their ratio (target: at most 3x);
#   - the cost of starting a trivial Windows program under Wine;
#   - the runner's per-test overhead in the .exe (10,000 trivial tests, the
#     process wall time less a trivial program's start, per test) against the
#     floor of a bare thread create+join measured by bench_thread_floor.exe.
# Needs both builds: build/ (default preset) and build-windows/ (windows
# preset); only the programs measured here are built. Wine runs in a prefix
# of its own with a persistent server, stopped at the end.
# Environment: BENCH_WINDOWS_RUNS rounds (default 10).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${BENCH_WINDOWS_RUNS:-10}
cd "$root"

unset TESTRUN_THREADS TESTRUN_NOCAPTURE TESTRUN_SHUFFLE TESTRUN_SHUFFLE_SEED TESTRUN_MIN_STACK \
  TESTRUN_TIME_UNIT TESTRUN_TIME_INTEGRATION TESTRUN_TIME_DOCTEST TESTRUN_UNSTABLE VANT_FAULT

[[ -f build/CMakeCache.txt ]] || cmake --preset default >/dev/null
cmake --preset windows -DBRAIN_SPLIT_BENCHMARKS=ON >/dev/null
cmake --build build --target brain_split vant taskkill >/dev/null
cmake --build build-windows --target brain_split vant taskkill bench_runner_overhead bench_thread_floor >/dev/null

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix
cleanup() {
  scripts/wineserver.sh -k 2>/dev/null || true
  sleep 1
  [ ! -d "$WINEPREFIX" ] || scripts/remove_wine_server_dir.sh "$WINEPREFIX" || true
  rm -rf "$scratch"
}
trap cleanup EXIT
scripts/wine_run.sh wineboot --init >/dev/null 2>&1
scripts/wineserver.sh -p &
wine=(scripts/wine_run.sh)
win=build-windows/bin

# measure <label> <command...>: one run, output thrown away; its wall time in
# ms goes to $scratch/<label>. A run that fails (other than the start probe,
# which exits 1 by design) stops the script.
measure() {
  local label=$1 start end status=0
  shift
  start=$(date +%s%N)
  "$@" >"$scratch/$label.out" 2>"$scratch/$label.err" || status=$?
  end=$(date +%s%N)
  if ((status != 0)) && [[ $label != start_probe ]]; then
    echo "error: $label exited with status $status:" >&2
    tail -n 20 "$scratch/$label.out" "$scratch/$label.err" >&2
    exit 1
  fi
  awk -v ns=$((end - start)) 'BEGIN { printf "%.1f\n", ns / 1e6 }' >>"$scratch/$label"
}
median() {
  sort -g "$scratch/$1" | awk '{ v[NR] = $1 } END {
    print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "Windows build under Wine vs the Linux build: $runs interleaved rounds, medians"
echo "machine: $(nproc) hardware threads, load $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 0; round < runs; round++)); do
  measure linux build/bin/brain_split
  measure windows "${wine[@]}" "$win/brain_split.exe"
  # taskkill.exe with no arguments: refuses them at once (status 1).
  measure start_probe "${wine[@]}" "$win/taskkill.exe"
  measure overhead "${wine[@]}" "$win/bench_runner_overhead.exe"
  "${wine[@]}" "$win/bench_thread_floor.exe" concurrent | awk '{ print $NF / 1000 }' >>"$scratch/floor_us"
done

linux=$(median linux)
windows=$(median windows)
probe=$(median start_probe)
overhead=$(median overhead)
floor=$(median floor_us)
per_test=$(awk -v w="$overhead" -v p="$probe" 'BEGIN { printf "%.2f", (w - p) * 1000 / 10000 }')
ratio=$(awk -v a="$windows" -v b="$linux" 'BEGIN { printf "%.2f", a / b }')
printf 'brain_split run:   linux %.1f ms, windows under Wine %.1f ms, ratio %sx (target <= 3x: %s)\n' \
  "$linux" "$windows" "$ratio" "$(awk -v r="$ratio" 'BEGIN { print r <= 3 ? "ok" : "OVER" }')"
printf 'program start under Wine: %.1f ms (a trivial .exe, wall)\n' "$probe"
printf 'runner per-test overhead (.exe): %s us/test vs bare thread create+join %.2f us, ratio %s\n' \
  "$per_test" "$floor" "$(awk -v a="$per_test" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')"
