#!/usr/bin/env bash
# The runner with many registered tests, against the same trivial tests under
# GoogleTest and against the bare thread cost, at 10,000 and at 100,000 tests
# (bench_registered_scale, bench_gtest_scale, bench_thread_floor):
#   listing time         --list vs --gtest_list_tests
#   per-test run cost    a default run vs the thread floor at the same count,
#                        and how that cost grows from 10,000 to 100,000 tests
#   peak memory          GNU time's %M of a default run vs GoogleTest's
#   JUnit document       size and wall time of a run that writes it to a file
#                        (--format junit vs --gtest_output=xml:)
# Every figure is a median of several runs, taken from outside the process;
# rounds are interleaved so that a noisy stretch of the machine hits every
# measure alike. Prints one table: figure, reference, ratio, and PASS or MISS
# where there is a target.
# Environment:
#   BENCH_RUNS       runs per measure and size (default 5)
#   BENCH_BUILD_DIR  an already configured build tree (default: build/,
#                    configured with the default preset if needed); only the
#                    three benchmark targets are built
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${BENCH_RUNS:-5}
sizes=(10000 100000)

# Settings of either framework would change what is measured (thread count,
# capture, order, sharding, extra report files); every run here uses the
# defaults or its explicit options.
unset TESTRUN_THREADS TESTRUN_NOCAPTURE TESTRUN_SHUFFLE TESTRUN_SHUFFLE_SEED TESTRUN_MIN_STACK \
  TESTRUN_TIME_UNIT TESTRUN_TIME_INTEGRATION TESTRUN_TIME_DOCTEST TESTRUN_UNSTABLE TESTRUN_LIST_ORIGINS \
  TEST_TOTAL_SHARDS TEST_SHARD_INDEX TEST_SHARD_STATUS_FILE XML_OUTPUT_FILE TESTBRIDGE_TEST_ONLY \
  BENCH_TEST_COUNT
while IFS= read -r name; do unset "$name"; done < <(compgen -e | grep '^GTEST_' || true)

if ! /usr/bin/time -f %M -o /dev/null true 2>/dev/null; then
  echo "error: GNU time (/usr/bin/time) is needed for the peak memory figures" >&2
  exit 1
fi

cd "$root"
build=${BENCH_BUILD_DIR:-$root/build}
[[ -n ${BENCH_BUILD_DIR:-} || -f $build/CMakeCache.txt ]] || cmake --preset default >/dev/null
cmake --build "$build" --target bench_registered_scale bench_gtest_scale bench_thread_floor >/dev/null
bin=$build/bin

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

median() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) exit 1
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# measure <label> <output file> <command...>: runs the command once with its
# standard output to the file; appends its wall time (ns) and peak RSS (kB)
# to $scratch/<label>.wall and .rss. A failing run stops the script.
measure() {
  local label=$1 output=$2 start end status=0
  shift 2
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$scratch/$label.last" "$@" >"$output" 2>"$scratch/$label.err" || status=$?
  end=$(date +%s%N)
  if ((status != 0)); then
    echo "error: $label exited with status $status:" >&2
    tail -n 20 "$scratch/$label.err" >&2
    exit 1
  fi
  echo $((end - start)) >>"$scratch/$label.wall"
  tail -n 1 "$scratch/$label.last" >>"$scratch/$label.rss"
}

junit_size() { wc -c <"$1" | tr -d ' ' >>"$scratch/$2.size"; }

wall_ms() { median <"$scratch/$1.wall" | awk '{ printf "%.1f", $1 / 1e6 }'; }
rss_kb() { median <"$scratch/$1.rss"; }
size_bytes() { median <"$scratch/$1.size"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "PASS" : "MISS") }'; }
# The median over rounds of <label> wall / <reference> wall of the same
# round: the machine's slower drifts cancel out.
paired_ratio() {
  paste "$scratch/$1.wall" "$scratch/$2.wall" | awk '{ print $1 / $2 }' | median | awk '{ printf "%.2f", $1 }'
}

echo "scale: $runs runs per measure, medians; peak RSS from GNU time"
echo "machine: $(nproc) hardware threads, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo

for ((round = 0; round < runs; round++)); do
  for n in "${sizes[@]}"; do
    export BENCH_TEST_COUNT=$n
    measure "floor_$n" /dev/null "$bin/bench_thread_floor" concurrent "$n"
    measure "run_$n" /dev/null "$bin/bench_registered_scale"
    measure "gtest_run_$n" /dev/null "$bin/bench_gtest_scale"
    measure "list_$n" /dev/null "$bin/bench_registered_scale" --list
    measure "gtest_list_$n" /dev/null "$bin/bench_gtest_scale" --gtest_list_tests
    measure "junit_$n" "$scratch/runner.xml" env TESTRUN_UNSTABLE=1 "$bin/bench_registered_scale" \
      -Z unstable-options --format junit
    junit_size "$scratch/runner.xml" "junit_$n"
    measure "gtest_junit_$n" /dev/null "$bin/bench_gtest_scale" "--gtest_output=xml:$scratch/gtest.xml"
    junit_size "$scratch/gtest.xml" "gtest_junit_$n"
    unset BENCH_TEST_COUNT
  done
done

# row <what> <figure> <reference> <ratio> [<target>]: one line of the table;
# the verdict compares the ratio with the target.
row() {
  local judged=""
  [[ -n ${5:-} ]] && judged="$(verdict "$4" "$5") (<= $5x)"
  printf '  %-44s %14s %14s %7sx  %s\n' "$1" "$2" "$3" "$4" "$judged"
}
per_test_us() { awk -v ms="$(wall_ms "$1")" -v n="$2" 'BEGIN { printf "%.2f", ms * 1000 / n }'; }

printf '  %-44s %14s %14s %8s\n' "figure (reference)" "measured" "reference" "ratio"
for n in "${sizes[@]}"; do
  row "listing, $n tests (googletest)" "$(wall_ms "list_$n") ms" "$(wall_ms "gtest_list_$n") ms" \
    "$(ratio "$(wall_ms "list_$n")" "$(wall_ms "gtest_list_$n")")" 1.00
done
for n in "${sizes[@]}"; do
  # Judged on the paired ratio; the per-test figures are the medians.
  row "run, wall per test, $n (thread floor)" "$(per_test_us "run_$n" "$n") us" \
    "$(per_test_us "floor_$n" "$n") us" "$(paired_ratio "run_$n" "floor_$n")" 1.25
done
runner_growth=$(ratio "$(per_test_us run_100000 100000)" "$(per_test_us run_10000 10000)")
floor_growth=$(ratio "$(per_test_us floor_100000 100000)" "$(per_test_us floor_10000 10000)")
row "run, per-test cost 100k/10k (the floor's)" "${runner_growth}x" "${floor_growth}x" \
  "$(ratio "$runner_growth" "$floor_growth")" 1.25
for n in "${sizes[@]}"; do
  row "run, peak RSS, $n (googletest)" "$(rss_kb "run_$n") kB" "$(rss_kb "gtest_run_$n") kB" \
    "$(ratio "$(rss_kb "run_$n")" "$(rss_kb "gtest_run_$n")")" 2.00
done
for n in "${sizes[@]}"; do
  row "JUnit document, bytes, $n (googletest)" "$(size_bytes "junit_$n")" "$(size_bytes "gtest_junit_$n")" \
    "$(ratio "$(size_bytes "junit_$n")" "$(size_bytes "gtest_junit_$n")")"
  row "JUnit run, wall, $n (googletest)" "$(wall_ms "junit_$n") ms" "$(wall_ms "gtest_junit_$n") ms" \
    "$(ratio "$(wall_ms "junit_$n")" "$(wall_ms "gtest_junit_$n")")"
  row "JUnit run, wall, $n (plain run)" "$(wall_ms "junit_$n") ms" "$(wall_ms "run_$n") ms" \
    "$(paired_ratio "junit_$n" "run_$n")"
done
echo
echo "googletest runs its tests one after another on the main thread; the runner"
echo "runs each on a thread of its own, so the thread floor is the reference for"
echo "run time and googletest the reference for listing, memory and the document."
