#!/usr/bin/env bash
# Test discovery seen from outside: a CTest tree of its own (in a temporary
# directory, removed at the end) discovers awkward_names_suite, then:
#   - `ctest -N` shows exactly one test per listed test, each under its own
#     name byte for byte (behind the prefix);
#   - `ctest -R` with the escaped full name of a test runs that test and no
#     other, and the suite itself says it ran one test;
#   - the ignored test is disabled, the benchmark labelled as one, and every
#     test labelled by its origin;
#   - `ctest -j4` runs them all and all pass, and no test inherits what the
#     listing set in ctest's environment;
#   - a multi-configuration tree lists the same tests for the configuration
#     ctest is given;
#   - a listing that fails stops ctest with an error naming the suite and
#     showing what it printed.
#   discovery_test.sh CMAKE CTEST DISCOVER_MODULE SUITE [EMULATOR]
set -euo pipefail
cmake=$1 ctest=$2 module=$3 suite=$4 emulator=${5:-}
prefix="awkward: "

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

run_suite() {
  if [[ -n "$emulator" ]]; then "$emulator" "$suite" "$@"; else "$suite" "$@"; fi
}

mkdir "$work/src"
cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(discovery_check NONE)
include("${DISCOVER_MODULE}")
enable_testing()
add_executable(awkward_names_suite IMPORTED)
set_target_properties(awkward_names_suite PROPERTIES IMPORTED_LOCATION "${SUITE}")
if(EMULATOR)
  set_target_properties(awkward_names_suite PROPERTIES CROSSCOMPILING_EMULATOR "${EMULATOR}")
endif()
testrun_discover_tests(awkward_names_suite TEST_PREFIX "awkward: " LABELS discovered EXTRA_ARGS ${EXTRA_ARGS})
if(ENV_PROBE)
  # The listing runs inside ctest: what it sets must not reach the tests.
  add_test(NAME environment_probe COMMAND "${CMAKE_COMMAND}" -E environment)
  set_tests_properties(environment_probe PROPERTIES FAIL_REGULAR_EXPRESSION "TESTRUN_LIST_ORIGINS")
endif()
CMAKE
configure() {
  local dir=$1
  shift
  "$cmake" -S "$work/src" -B "$work/$dir" "-DDISCOVER_MODULE=$module" "-DSUITE=$suite" \
    "-DEMULATOR=$emulator" "$@" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
}
configure build
configure multi_build -G "Ninja Multi-Config"
configure failing_build -DEXTRA_ARGS=--no-such-option
configure probe_build -DENV_PROBE=ON

# The suite's own view: every name, and the benchmarks and ignored ones.
names_of() { sed -E 's/: (test|benchmark)$//'; }
run_suite --list --format terse >"$work/listing"
names_of <"$work/listing" | sed "s/^/$prefix/" | sort >"$work/expected"
grep -E ': benchmark$' "$work/listing" | names_of | sed "s/^/$prefix/" | sort >"$work/expected_benchmarks"
run_suite --list --format terse --ignored | names_of | sed "s/^/$prefix/" | sort >"$work/expected_ignored"
[[ $(wc -l <"$work/expected") -ge 10 && -s "$work/expected_benchmarks" && -s "$work/expected_ignored" ]] ||
  fail "the suite lists too little to check anything"

# CTest's names, as `ctest -N` prints them ("  Test #3: NAME", with
# " (Disabled)" after a disabled test).
ctest_names() {
  "$ctest" --test-dir "${tree:-$work/build}" -N "$@" | sed -nE 's/^ *Test +#[0-9]+: //p' >"$work/shown"
  sed -E 's/ \(Disabled\)$//' "$work/shown" | sort
}
ctest_names >"$work/discovered"
diff -u "$work/expected" "$work/discovered" || fail "ctest -N names differ from the suite's listing"
sed -nE 's/ \(Disabled\)$//p' "$work/shown" >"$work/disabled" && sort -o "$work/disabled" "$work/disabled"
diff -u "$work/expected_ignored" "$work/disabled" || fail "disabled tests differ from the ignored ones"
ctest_names -L benchmark >"$work/discovered_benchmarks"
diff -u "$work/expected_benchmarks" "$work/discovered_benchmarks" || fail "benchmark label"
# Each test is labelled by its origin, as the suite lists it.
for origin in unit integration doctest; do
  TESTRUN_LIST_ORIGINS=1 run_suite --list --format terse | grep -E ": (test|benchmark) $origin\$" |
    sed -E 's/: (test|benchmark) [a-z]+$//' | sed "s/^/$prefix/" | sort >"$work/expected_$origin"
  [[ -s $work/expected_$origin ]] || fail "the suite lists no test of origin $origin"
  ctest_names -L "^$origin\$" >"$work/discovered_$origin"
  diff -u "$work/expected_$origin" "$work/discovered_$origin" || fail "origin label $origin"
done
tree=$work/multi_build ctest_names -C Debug >"$work/discovered_multi"
diff -u "$work/expected" "$work/discovered_multi" || fail "ctest -C Debug -N names in a multi-configuration tree"

# One name at a time, picked by its escaped name. CMake's regular
# expressions take a backslash before any character as that character.
escape_regex() { sed -E 's/[][\\^$.|?*+(){}]/\\&/g'; }
checked=0
while IFS= read -r name; do
  grep -qxF "$prefix$name" "$work/expected_ignored" && continue
  regex="^$(printf '%s\n' "$prefix$name" | escape_regex)\$"
  out=$("$ctest" --test-dir "$work/build" -R "$regex" -V 2>&1) || { echo "$out"; fail "ctest -R for '$name'"; }
  grep -qF "100% tests passed, 0 tests failed out of 1" <<<"$out" || { echo "$out"; fail "'$name': not exactly one test"; }
  [[ $(grep -E '^ *Start +[0-9]+: ' <<<"$out") =~ ^\ *Start\ +[0-9]+:\ (.*)$ && ${BASH_REMATCH[1]} == "$prefix$name" ]] ||
    { echo "$out"; fail "'$name': another test ran"; }
  grep -qE '^[0-9]+: running 1 test$' <<<"$out" || { echo "$out"; fail "'$name': the suite ran more than one test"; }
  grep -qF "test $name ... ok" <<<"$out" || { echo "$out"; fail "'$name': the suite did not run it"; }
  checked=$((checked + 1))
done < <(names_of <"$work/listing")
[[ $checked -ge 10 ]] || fail "only $checked names checked one by one"

# The whole tree, in parallel: every test passes, the ignored one is shown
# as disabled and is the only one not run.
out=$("$ctest" --test-dir "$work/build" -j4 2>&1) || { echo "$out"; fail "ctest -j4"; }
total=$(wc -l <"$work/expected")
runnable=$((total - $(wc -l <"$work/expected_ignored")))
grep -qF "100% tests passed, 0 tests failed out of $runnable" <<<"$out" || { echo "$out"; fail "ctest -j4 summary"; }
sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \(Disabled\)$/\1/p' <<<"$out" >"$work/not_run"
diff -u "$work/expected_ignored" "$work/not_run" || fail "the tests not run differ from the ignored ones"
echo "discovery: $total tests, $checked run one by one by name"

out=$("$ctest" --test-dir "$work/probe_build" -R environment_probe 2>&1) ||
  { echo "$out"; fail "the tests inherit what the listing set"; }

# CMake wraps its error messages at blanks: compare with blanks collapsed.
out=$("$ctest" --test-dir "$work/failing_build" 2>&1) && { echo "$out"; fail "ctest went on after a failed listing"; }
flat=$(tr -s ' \n' '  ' <<<"$out")
grep -qF "listing the tests of $suite failed" <<<"$flat" || { echo "$out"; fail "the error does not name the suite"; }
grep -qF "Unrecognized option: 'no-such-option'" <<<"$flat" || { echo "$out"; fail "the error does not show the suite's output"; }
