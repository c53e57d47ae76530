#!/usr/bin/env bash
# The sharding protocol against a real test system: the sample suite runs as
# a Bazel test split into 3 shards, offline, from a workspace laid out in a
# temporary directory. Checked for each run:
#   - the shards' results together are exactly those of one unsharded run of
#     the same selection, each test once, with the same outcome, both in the
#     console logs and in the JUnit files;
#   - each shard leaves a well-formed JUnit file and its status file;
#   - Bazel fails exactly the shards whose run failed, the test as a whole
#     follows the unsharded run's exit status, and the per-case counts Bazel
#     reads from the JUnit files are the unsharded run's.
# The first run keeps failing tests in its selection, so that some shards
# fail and others pass; the second narrows it with Bazel's test filter to
# passing tests only, one shard being left empty.
# No download can happen: every proxy variable points at a closed port, and
# nothing in Bazel's output may mention a download. The Bazel server and its
# output tree live in the temporary directory; the server is shut down and
# the directory removed at the end, whatever happened.
#   sharded_run_test.sh SAMPLE_SUITE REPOSITORIES_DIR
set -euo pipefail
suite=$1 repositories=$2

if ! command -v bazel >/dev/null; then
  echo "SKIP: bazel is not installed (scripts/deps.sh test installs bazel-bootstrap)"
  exit 77
fi
command -v xmllint >/dev/null || { echo "FAIL: xmllint is not installed (scripts/deps.sh test)" >&2; exit 1; }

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d)
workspace=$work/workspace
root=$work/output_root
# The same startup options for every call: different ones would make Bazel
# replace the running server by a new one. The idle limit ends a server that
# the cleanup below could not reach; the server's JVM keeps no performance
# data file in the shared /tmp.
startup=(--output_user_root="$root" --max_idle_secs=120 --host_jvm_args=-XX:-UsePerfData)
dead_proxy=http://127.0.0.1:9
bazel_here() {
  (cd "$workspace" &&
    env -u NO_PROXY -u no_proxy HOME="$work/home" HTTP_PROXY=$dead_proxy HTTPS_PROXY=$dead_proxy \
      http_proxy=$dead_proxy https_proxy=$dead_proxy bazel "${startup[@]}" "$@")
}
cleanup() {
  local status=$?
  if [[ -d $root ]]; then
    bazel_here shutdown >/dev/null 2>&1 || echo "bazel shutdown failed" >&2
    # No process may outlive the test: the server's command line names its
    # output tree.
    local waited=0
    while pgrep -f -- "$root" >/dev/null && ((waited < 20)); do
      sleep 0.5
      waited=$((waited + 1))
    done
    if pgrep -af -- "$root"; then
      echo "FAIL: the processes above outlived bazel shutdown" >&2
      status=1
    fi
  fi
  # Bazel leaves parts of its output tree read-only.
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# The selection every run splits: the sample suite without its benchmarks
# and without the failures of the fail:: group, which leaves 11 tests (two
# ignored, three failing), enough that some of the 3 shards fail and some
# pass.
selection=(--skip fail:: --skip bench::)

mkdir -p "$workspace" "$work/home"
cp -R "$repositories" "$work/repositories"
cp "$suite" "$workspace/sample_suite_bin"
# Bazel's tool packages load the C++ and Java rules from these repositories;
# local stand-ins keep it from downloading them.
cat >"$workspace/WORKSPACE" <<'EOF'
workspace(name = "sharded")

local_repository(name = "rules_cc", path = "../repositories/rules_cc")

local_repository(name = "rules_java", path = "../repositories/rules_java")
EOF
{
  echo 'sh_test('
  echo '    name = "sample_suite",'
  echo '    size = "small",'
  echo '    srcs = ["sample_suite_bin"],'
  printf '    args = ['
  printf '"%s", ' "${selection[@]}"
  echo '],'
  echo '    shard_count = 3,'
  echo ')'
} >"$workspace/BUILD"

# The coverage tools' repository is redefined after the WORKSPACE file is
# read, so only an override replaces it. The system configuration's sandbox
# debugging is turned off; the test runs without a sandbox, which the
# protocol does not need and which a container may not allow.
test_options=(--nosandbox_debug --spawn_strategy=local
  --override_repository=remote_coverage_tools="$work/repositories/coverage_tools"
  --nocache_test_results --color=no --curses=no --noshow_progress --test_summary=detailed)

# The result lines ("test NAME ... RESULT") of console logs, sorted.
result_lines() {
  grep -hE '^test .+ \.\.\. ' "$@" | LC_ALL=C sort || true
}

# "passed NAME" and "failed NAME" for each test case of JUnit files, sorted.
junit_cases() {
  local file
  for file in "$@"; do
    { xmllint --xpath '//testcase[not(failure)]/@name' "$file" 2>/dev/null || true; } | sed 's/^ *name=/passed /'
    { xmllint --xpath '//testcase[failure]/@name' "$file" 2>/dev/null || true; } | sed 's/^ *name=/failed /'
  done | LC_ALL=C sort
}

# check_sharded_run NAME SHAPE BAZEL_FILTER: runs the selection unsharded
# (with BAZEL_FILTER as the test system's filter, when not empty) and under
# Bazel, and compares. SHAPE says which shards must fail, so that the
# comparison of verdicts is not empty: "mixed" (some, not all) or "passing"
# (none).
check_sharded_run() {
  local name=$1 shape=$2 filter=$3
  local dir=$work/$name
  mkdir -p "$dir"

  local whole_status=0
  env -i ${filter:+TESTBRIDGE_TEST_ONLY="$filter"} XML_OUTPUT_FILE="$dir/whole.xml" \
    "$suite" "${selection[@]}" >"$dir/whole.log" 2>&1 || whole_status=$?
  [[ $whole_status -eq 0 || $whole_status -eq 101 ]] || fail "$name: the unsharded run ended with $whole_status"
  result_lines "$dir/whole.log" >"$dir/whole.results"
  junit_cases "$dir/whole.xml" >"$dir/whole.cases"
  [[ -s $dir/whole.results ]] || fail "$name: the unsharded run ran no test"

  # Every shard runs anew, leaving only this run's files to read.
  rm -rf "$workspace/bazel-testlogs/sample_suite"
  local bazel_status=0
  bazel_here test "${test_options[@]}" ${filter:+--test_filter="$filter"} //:sample_suite \
    >"$dir/bazel.log" 2>&1 || bazel_status=$?
  echo "---- $name: bazel test (status $bazel_status) ----"
  cat "$dir/bazel.log"
  # Bazel's status 3: built, but a test failed.
  local expected_status=$((whole_status == 0 ? 0 : 3))
  [[ $bazel_status -eq $expected_status ]] ||
    fail "$name: bazel test ended with $bazel_status, not $expected_status (the unsharded run ended with $whole_status)"
  if grep -i 'download' "$dir/bazel.log"; then
    fail "$name: Bazel mentions a download (lines above)"
  fi

  local logs=() xmls=() failing_shards=() shard shard_dir
  for shard in 1 2 3; do
    shard_dir=$workspace/bazel-testlogs/sample_suite/shard_${shard}_of_3
    [[ -f $shard_dir/test.xml ]] || fail "$name: shard $shard left no JUnit file"
    xmllint --noout "$shard_dir/test.xml" || fail "$name: the JUnit file of shard $shard is not well-formed"
    [[ -e $shard_dir/test.shard ]] || fail "$name: shard $shard did not create its status file"
    logs+=("$shard_dir/test.log")
    xmls+=("$shard_dir/test.xml")
    if grep -qE '^test .+ \.\.\. FAILED$' "$shard_dir/test.log"; then
      failing_shards+=("$shard")
    fi
  done

  case $shape in
    mixed) [[ ${#failing_shards[@]} -gt 0 && ${#failing_shards[@]} -lt 3 ]] ;;
    passing) [[ ${#failing_shards[@]} -eq 0 ]] ;;
  esac || fail "$name: the failing shards [${failing_shards[*]}] are not $shape"

  result_lines "${logs[@]}" >"$dir/shards.results"
  diff -u "$dir/whole.results" "$dir/shards.results" ||
    fail "$name: the shards' results differ from the unsharded run's (diff above)"
  junit_cases "${xmls[@]}" >"$dir/shards.cases"
  diff -u "$dir/whole.cases" "$dir/shards.cases" ||
    fail "$name: the shards' JUnit test cases differ from the unsharded run's (diff above)"

  # Bazel's verdict, shard by shard and for the whole test.
  local reported
  reported=$(grep -oE '^FAIL: //:sample_suite \(shard [0-9] of 3\)' "$dir/bazel.log" |
    grep -oE '[0-9] of' | cut -c1 | sort | paste -sd' ' || true)
  [[ $reported == "${failing_shards[*]}" ]] ||
    fail "$name: Bazel failed shards [$reported], the shards with a failing test are [${failing_shards[*]}]"
  if [[ ${#failing_shards[@]} -eq 0 ]]; then
    grep -qxF 'Executed 1 out of 1 test: 1 test passes.' "$dir/bazel.log" ||
      fail "$name: Bazel does not report the test passed"
  else
    grep -qE "^//:sample_suite +FAILED in ${#failing_shards[@]} out of 3 in " "$dir/bazel.log" ||
      fail "$name: Bazel does not report the test FAILED in ${#failing_shards[@]} out of 3 shards"
  fi
  local total failed
  total=$(wc -l <"$dir/whole.cases")
  failed=$(grep -c '^failed ' "$dir/whole.cases" || true)
  grep -qF "Test cases: finished with $((total - failed)) passing and $failed failing out of $total test cases" \
    "$dir/bazel.log" || fail "$name: Bazel's test case counts are not $total cases with $failed failing"
  echo "$name: ${#logs[@]} shards, failing shards [${failing_shards[*]}], $(wc -l <"$dir/whole.results") results"
}

check_sharded_run with_failures mixed ""
check_sharded_run filtered passing pass::
