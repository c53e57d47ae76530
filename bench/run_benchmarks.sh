#!/usr/bin/env bash
# Runs the runner benchmarks and prints every figure as a median of several
# runs and as a ratio to a reference measured in the same run:
#   runner per-test overhead (pretty, terse, json) vs the bare thread cost
#   peak RSS of the runner vs the same 10,000 tests under GoogleTest
#   400 sleeping tests at --test-threads 8 vs the ideal 0.5 s
#   a stress run (TESTRUN_STRESS) of one trivial test, 10,000 instances, vs
#   the plain run of 10,000 tests; its peak RSS at 100,000 instances vs 1,000
#   40 default brain_split runs against the bundled daemon beside the suite's
#   polling floor (brain_split_floor.sh)
# Builds with the default preset first. Environment:
#   BENCH_RUNS       runs per measure (default 9)
#   BENCH_BUILD_DIR  use this already configured build tree instead of the
#                    preset's (only the benchmark targets are built there)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${BENCH_RUNS:-9}
test_count=10000

# The runner's own variables would change what is measured (thread count,
# capture, order); every run here uses the defaults or its explicit options.
unset TESTRUN_THREADS TESTRUN_NOCAPTURE TESTRUN_SHUFFLE TESTRUN_SHUFFLE_SEED TESTRUN_MIN_STACK \
  TESTRUN_TIME_UNIT TESTRUN_TIME_INTEGRATION TESTRUN_TIME_DOCTEST TESTRUN_UNSTABLE

cd "$root"
if [[ -n "${BENCH_BUILD_DIR:-}" ]]; then
  build=$BENCH_BUILD_DIR
  cmake --build "$build" --target bench_runner_overhead bench_thread_floor bench_gtest_10k \
    bench_io_bound bench_polling_floor brain_split vant taskkill
else
  build=$root/build
  [[ -f $build/CMakeCache.txt ]] || cmake --preset default
  cmake --build --preset default
fi
bin=$build/bin

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [[ -x /usr/bin/time ]] && /usr/bin/time -f %M -o "$scratch/probe" true 2>/dev/null; then
  rss_source="GNU time"
else
  rss_source="VmHWM at exit"
fi

median() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) exit 1
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# measure <label> <command...>: runs the command once with its output thrown
# away; appends its wall time (ns), its CPU time (user + system, ms) and its
# peak RSS (kB) to $scratch/<label>.wall, .cpu and .rss. A failing run stops
# the script.
measure() {
  local label=$1
  shift
  local rss_probe=(env BENCH_REPORT_HWM=1)
  [[ $rss_source == "GNU time" ]] && rss_probe=(/usr/bin/time -f %M -o "$scratch/$label.last")
  local start end status=0 TIMEFORMAT='%3U %3S'
  start=$(date +%s%N)
  { time { "${rss_probe[@]}" "$@" >/dev/null 2>"$scratch/$label.err" || status=$?; }; } \
    2>"$scratch/$label.times"
  end=$(date +%s%N)
  if ((status != 0)); then
    echo "error: $label exited with status $status:" >&2
    tail -n 20 "$scratch/$label.err" >&2
    exit 1
  fi
  [[ $rss_source == "GNU time" ]] || awk '/^VmHWM:/ { print $2 }' "$scratch/$label.err" >"$scratch/$label.last"
  echo $((end - start)) >>"$scratch/$label.wall"
  awk '{ print ($1 + $2) * 1000 }' "$scratch/$label.times" >>"$scratch/$label.cpu"
  tail -n 1 "$scratch/$label.last" >>"$scratch/$label.rss"
}

wall_median_ns() { median <"$scratch/$1.wall"; }
cpu_median_ms() { median <"$scratch/$1.cpu"; }
rss_median_kb() { median <"$scratch/$1.rss"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "ok" : "OVER") }'; }

echo "benchmarks: $runs runs per measure, medians; peak RSS from $rss_source"
echo "machine: $(nproc) hardware threads, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# Interleaved rounds, so that a noisy stretch of the machine hits every
# measure alike instead of one of them. Every figure is taken the same way,
# from outside the process, so start-up and exit count for all alike.
for ((round = 0; round < runs; round++)); do
  measure floor "$bin/bench_thread_floor" concurrent
  measure floor_serial "$bin/bench_thread_floor" serial
  measure pretty "$bin/bench_runner_overhead"
  measure terse "$bin/bench_runner_overhead" --format terse
  measure json env TESTRUN_UNSTABLE=1 "$bin/bench_runner_overhead" -Z unstable-options --format json
  measure gtest "$bin/bench_gtest_10k"
  measure io_bound "$bin/bench_io_bound" --test-threads 8
  measure stress env TESTRUN_STRESS=$test_count "$bin/bench_runner_overhead" --exact trivial::t00000
done
# Memory only: a few runs are enough, and the long one takes a while.
for ((round = 0; round < 3; round++)); do
  measure stress_1k env TESTRUN_STRESS=1000 "$bin/bench_runner_overhead" --exact trivial::t00000
  measure stress_100k env TESTRUN_STRESS=100000 "$bin/bench_runner_overhead" --exact trivial::t00000
done

per_test_us() { awk -v w="$(wall_median_ns "$1")" -v n="$test_count" 'BEGIN { print w / n / 1000 }'; }
cpu_per_test_us() { awk -v c="$(cpu_median_ms "$1")" -v n="$test_count" 'BEGIN { print c * 1000 / n }'; }

# Each round measures the floor and the runner within seconds of each other;
# the median of the per-round ratios cancels the machine's slower drifts,
# which move the ratio of the two overall medians by 10-20% between runs.
paired_ratio() {
  paste "$scratch/$1.wall" "$scratch/floor.wall" | awk '{ print $1 / $2 }' | median |
    awk '{ printf "%.2f", $1 }'
}

floor_us=$(per_test_us floor)
floor_cpu_us=$(cpu_per_test_us floor)
echo "per-test time, $test_count trivial tests, $(nproc) threads (target: wall <= 1.25x thread floor;"
echo "  verdict on 'paired', the median over rounds of runner wall / floor wall of the same round)"
printf '  %-30s %12s %12s %12s %12s %12s
' "" "wall/test" "vs floor" "cpu/test" "vs floor" "paired"
printf '  %-30s %9.2f us %12s %9.2f us
' "thread floor, $(nproc) in flight" "$floor_us" "" "$floor_cpu_us"
printf '  %-30s %9.2f us %12s %9.2f us
' "thread floor, serial" "$(per_test_us floor_serial)" "" \
  "$(cpu_per_test_us floor_serial)"
for format in pretty terse json; do
  wall_us=$(per_test_us "$format")
  cpu_us=$(cpu_per_test_us "$format")
  r=$(ratio "$wall_us" "$floor_us")
  paired=$(paired_ratio "$format")
  printf '  %-30s %9.2f us %11sx %9.2f us %11sx %11sx  %s\n' "runner, $format" "$wall_us" "$r" "$cpu_us" \
    "$(ratio "$cpu_us" "$floor_cpu_us")" "$paired" "$(verdict "$paired" 1.25)"
done
printf '  %-30s %9.2f us %12s %9.2f us  (serial, for reference)\n' "googletest" "$(per_test_us gtest)" "" \
  "$(cpu_per_test_us gtest)"
echo

echo "peak RSS, $test_count trivial tests (target <= 2x googletest)"
gtest_kb=$(rss_median_kb gtest)
printf '  %-34s %9d kB\n' "googletest" "$gtest_kb"
for format in pretty terse json; do
  kb=$(rss_median_kb "$format")
  r=$(ratio "$kb" "$gtest_kb")
  printf '  %-34s %9d kB  %5sx googletest  %s\n' "runner, $format" "$kb" "$r" "$(verdict "$r" 2)"
done
echo

echo "io-bound: 400 tests sleeping 10 ms, --test-threads 8 (target <= 1.15x ideal 0.5 s)"
io_ms=$(awk -v w="$(wall_median_ns io_bound)" 'BEGIN { print w / 1e6 }')
r=$(ratio "$io_ms" 500)
printf '  %-34s %9.1f ms  %5sx ideal  %s\n' "runner wall" "$io_ms" "$r" "$(verdict "$r" 1.15)"
echo

echo "stress run: 1 trivial test x $test_count instances vs $test_count trivial tests (target <= 1.10x per test)"
r=$(paste "$scratch/stress.wall" "$scratch/pretty.wall" | awk '{ print $1 / $2 }' | median | awk '{ printf "%.2f", $1 }')
printf '  %-34s %9.2f us  %5sx the plain run  %s\n' "per instance" "$(per_test_us stress)" "$r" "$(verdict "$r" 1.10)"
r=$(ratio "$(rss_median_kb stress_100k)" "$(rss_median_kb stress_1k)")
printf '  %-34s %9d kB  %5sx 1,000 instances (%d kB)  %s\n' "peak RSS, 100,000 instances" \
  "$(rss_median_kb stress_100k)" "$r" "$(rss_median_kb stress_1k)" "$(verdict "$r" 1.2)"
echo

BENCH_BUILD_DIR=$build "$root/bench/brain_split_floor.sh"
