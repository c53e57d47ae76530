#!/usr/bin/env bash
# brain_split against real supervisors: the project configured a second time
# with VANT_EXE pointing at tests/fixtures/supervisors/vant (the adapter that
# VANT_SUPERVISOR names), brain_split built there, and run against runit
# (runsv), s6 (s6-supervise) and supervisord (supervisord -n), each
# supervising a brain that takes 1.2 s to come up. Each supervisor gets a
# pretty run, a JSON run (every line parses and is an event of the published
# schema) and a JUnit run (valid against the published XSD), all under
# TESTRUN_LEAKS=fail and each with a TMPDIR of its own, which must be empty
# and no process of which may be left afterwards. A supervisor that is not
# installed is skipped with a message; with none installed the test is
# skipped as a whole (status 77).
#
# A supervisor that restarts a dead brain at once (runsv does, for a brain
# that lived over a second) is what the suite's stop must not race: it holds
# the broker before the last tree kill, so no brain can start in between and
# outlive the broker. A brain named as a leak fails the run, as anything
# else does.
#   supervisors_test.sh SOURCE_ROOT WORK GENERATOR MAKE_PROGRAM C_COMPILER CXX_COMPILER
#   RUNS=N runs every supervisor and format N times (default 1).
set -uo pipefail
source_root=$1
work=$2
generator=$3
make_program=$4
c_compiler=$5
cxx_compiler=$6
runs=${RUNS:-1}
adapters="$source_root/tests/fixtures/supervisors"
schemas="$source_root/docs/schemas"
report_tools="$source_root/tests/e2e/support/report_tools.py"

declare -A program=([runit]=runsv [s6]=s6-supervise [supervisord]=supervisord)
declare -A package=([runit]=runit [s6]=s6 [supervisord]=supervisor)
supervisors=()
for supervisor in runit s6 supervisord; do
  if command -v "${program[$supervisor]}" >/dev/null; then
    supervisors+=("$supervisor")
  else
    echo "SKIP $supervisor: ${program[$supervisor]} is not installed (Debian package ${package[$supervisor]};" \
      "scripts/deps.sh test installs it)"
  fi
done
if [ ${#supervisors[@]} -eq 0 ]; then
  echo "SKIP: no supervisor installed"
  exit 77
fi

# The build is kept between runs of the test, so only the first one compiles.
build="$work/build"
mkdir -p "$work"
echo "== configure and build brain_split with VANT_EXE=$adapters/vant"
cmake -S "$source_root" -B "$build" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
  -DCMAKE_C_COMPILER="$c_compiler" -DCMAKE_CXX_COMPILER="$cxx_compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF -DVANT_EXE="$adapters/vant" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$build" --target brain_split taskkill -j2 >"$work/build.log" 2>&1 ||
  { tail -50 "$work/build.log"; exit 1; }
suite="$build/bin/brain_split"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Waits a few seconds for the run's scratch TMPDIR to empty and for every
# process that names it or the adapters to end.
check_nothing_left() {
  local scratch=$1 procs left
  for _ in $(seq 1 50); do
    procs=$(pgrep -af -- "$scratch|$adapters/" || true)
    left=$(find "$scratch" -mindepth 1 -maxdepth 1 -printf '%f\n' 2>/dev/null || true)
    [ -z "$procs$left" ] && return 0
    sleep 0.1
  done
  [ -n "$procs" ] && fail "processes left: $procs"
  [ -n "$left" ] && fail "left in TMPDIR: $left"
  return 1
}

# The report is valid in its format, and says the run passed unless
# PASSED is false.
check_report() {
  local format=$1 out=$2 passed=$3
  case $format in
  pretty)
    if $passed; then
      grep -q '^test result: ok\. 2 passed; 0 failed;' "$out" || fail "no passing summary line"
    else
      grep -q '^test result: FAILED\. ' "$out" || fail "no summary line"
    fi
    ;;
  json)
    # Debian's interpreter, which python3-jsonschema serves.
    /usr/bin/python3 "$report_tools" json-schema "$schemas/events.schema.json" "$out" >/dev/null ||
      fail "JSON lines not valid"
    if $passed; then
      tail -n 1 "$out" | grep -q '"event": "ok", "passed": 2, "failed": 0' || fail "no passing last line"
    fi
    ;;
  junit)
    xmllint --noout --schema "$schemas/junit.xsd" "$out" 2>/dev/null || fail "JUnit document not valid"
    [ "$(wc -l <"$out")" -eq 1 ] || fail "JUnit document not one line"
    if $passed; then
      grep -q 'failures="0" tests="2"' "$out" || fail "JUnit document with failures"
    fi
    ;;
  esac
}

# The pids of the processes a report names as leaked, one per line.
leaked_pids() {
  grep -aoE 'leaked process(es)? [0-9]+|"pid": [0-9]+' "$1" | grep -oE '[0-9]+$' | sort -u
}

for supervisor in "${supervisors[@]}"; do
  for format in pretty json junit; do
    for run in $(seq 1 "$runs"); do
      scratch=$(mktemp -d)
      out="$work/$supervisor.$format.$run.out"
      err="$work/$supervisor.$format.$run.err"
      args=()
      [ "$format" = pretty ] || args=(-Z unstable-options --format "$format")
      start=$SECONDS
      status=0
      TMPDIR="$scratch" VANT_SUPERVISOR="$supervisor" TESTRUN_LEAKS=fail TESTRUN_UNSTABLE=1 \
        timeout -k 5 180 "$suite" "${args[@]}" >"$out" 2>"$err" </dev/null || status=$?
      before=$failures
      verdict=passed
      if [ "$status" -ne 0 ]; then
        fail "exit status $status"
        verdict=failed
      fi
      if [ "$verdict" = passed ]; then check_report "$format" "$out" true; else check_report "$format" "$out" false; fi
      check_nothing_left "$scratch"
      leaks=$(leaked_pids "$out" | wc -l)
      echo "$supervisor $format run $run: $verdict (status $status), $((SECONDS - start)) s," \
        "leaked processes named: $leaks"
      if [ "$failures" -ne "$before" ]; then
        echo "--- standard output"; head -c 4000 "$out"; echo "--- standard error"; tail -c 4000 "$err"
      fi
      rm -rf "$scratch"
    done
  done
done
[ "$failures" -eq 0 ] && echo "all supervisors passed: ${supervisors[*]}"
[ "$failures" -eq 0 ]
