#!/usr/bin/env bash
# The Windows executables under Wine, measured against their own floor and
# against the Linux build in the same script, rounds interleaved so a noisy
# stretch of the machine hits every program alike:
#   - a default brain_split run against the bundled daemon (wall ms, median
#     of the rounds) against bench_polling_floor, which makes the same
#     fixture calls with the same creation flags but fells a trivial stand-in
#     instead of waiting for a respawned brain; the ratio of the .exe's run
#     to its floor (target: at most 1.15x), and the same ratio of the Linux
#     build for the record;
#   - the .exe's run against the Linux build's run (for the record);
#   - the cost of starting a trivial Windows program under Wine, and of one
#     child start as the suite makes it (pipes read to their end, then the
#     wait) with CREATE_NO_WINDOW, without a flag and with DETACHED_PROCESS,
#     with how long after the child's last write its end of output came;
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
cmake --build build --target brain_split vant taskkill bench_polling_floor >/dev/null
cmake --build build-windows --target brain_split vant taskkill bench_polling_floor bench_process_start \
  bench_runner_overhead bench_thread_floor >/dev/null

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix
cleanup() {
  scripts/wineserver.sh -k 2>/dev/null || true
  scripts/wineserver.sh -w 2>/dev/null || true
  [ ! -d "$WINEPREFIX" ] || scripts/remove_wine_server_dir.sh "$WINEPREFIX" || true
  rm -rf "$scratch"
}
trap cleanup EXIT
scripts/wine_run.sh wineboot --init >/dev/null 2>&1
scripts/wineserver_start.sh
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

echo "Windows build under Wine vs its floor and the Linux build: $runs interleaved rounds, medians"
echo "machine: $(nproc) hardware threads, load $(cut -d' ' -f1-3 /proc/loadavg)"
# The runs and their floors first, each round in the other order; the heavy
# per-test benchmarks after them, as Wine's server is still busy for a
# while after one of those and slows whatever runs next.
for ((round = 0; round < runs; round++)); do
  pair=(windows windows_floor)
  ((round % 2 == 0)) || pair=(windows_floor windows)
  for label in "${pair[@]}"; do
    case $label in
      windows) measure windows "${wine[@]}" "$win/brain_split.exe" ;;
      windows_floor) measure windows_floor "${wine[@]}" "$win/bench_polling_floor.exe" ;;
    esac
  done
  measure linux build/bin/brain_split
  measure linux_floor build/bin/bench_polling_floor
done
for ((round = 0; round < runs; round++)); do
  # taskkill.exe with no arguments: refuses them at once (status 1).
  measure start_probe "${wine[@]}" "$win/taskkill.exe"
  measure overhead "${wine[@]}" "$win/bench_runner_overhead.exe"
  "${wine[@]}" "$win/bench_thread_floor.exe" concurrent | awk '{ print $NF / 1000 }' >>"$scratch/floor_us"
done

linux=$(median linux)
linux_floor=$(median linux_floor)
windows=$(median windows)
windows_floor=$(median windows_floor)
probe=$(median start_probe)
overhead=$(median overhead)
floor=$(median floor_us)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
per_test=$(awk -v w="$overhead" -v p="$probe" 'BEGIN { printf "%.2f", (w - p) * 1000 / 10000 }')
windows_ratio=$(ratio "$windows" "$windows_floor")
printf 'brain_split.exe under Wine: run %.1f ms, floor %.1f ms, ratio %sx (target <= 1.15x: %s)\n' \
  "$windows" "$windows_floor" "$windows_ratio" \
  "$(awk -v r="$windows_ratio" 'BEGIN { print r <= 1.15 ? "ok" : "OVER" }')"
printf 'brain_split on Linux:       run %.1f ms, floor %.1f ms, ratio %sx\n' \
  "$linux" "$linux_floor" "$(ratio "$linux" "$linux_floor")"
printf 'brain_split.exe under Wine vs the Linux build: ratio %sx\n' "$(ratio "$windows" "$linux")"
printf 'program start under Wine: %.1f ms (a trivial .exe, wall)\n' "$probe"
echo "one child start with pipes, end of output and wait included (bench_process_start.exe, medians):"
"${wine[@]}" "$win/bench_process_start.exe" 20 | awk '{
  printf "  %-17s %6.1f ms, end of output %5.1f ms after the last write\n", $1, $5, $7 }'
printf 'runner per-test overhead (.exe): %s us/test vs bare thread create+join %.2f us, ratio %s\n' \
  "$per_test" "$floor" "$(ratio "$per_test" "$floor")"
