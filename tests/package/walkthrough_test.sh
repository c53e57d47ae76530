#!/usr/bin/env bash
# docs/writing-a-suite.md run as written, so the page cannot rot: the Linux
# release package is made with CPack from this build into a temporary
# folder, and the page's fenced blocks are turned, in order, into one shell
# session that starts there:
#   - a block after a line "<!-- file: PATH -->" is written to PATH (relative
#     to the session's folder at that point);
#   - an `sh` block runs (set -euo pipefail; its `cd` lasts), its output kept;
#   - each line of a `text` block must be a whole line of the output of the
#     `sh` block before it (trailing blanks and the time in "finished in
#     <t>s" aside);
#   - any other block is an error: the page holds nothing that is not run.
# The page's `bazel` runs offline against the stand-in repositories of
# tests/bazel, with a server and output tree of its own that are shut down
# and removed at the end. Without Bazel the test reports itself skipped.
# Everything lives in one temporary directory, removed at the end whatever
# happened.
#   walkthrough_test.sh CPACK BUILD_DIR SOURCE_ROOT PACKAGE_NAME DOC BAZEL_REPOSITORIES
set -euo pipefail
cpack=$1 build_dir=$2 source_root=$3 name=$4 doc=$5 repositories=$6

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
bazel_root=$work/bazel_root
bazel_startup=(--output_user_root="$bazel_root" --max_idle_secs=120 --host_jvm_args=-XX:-UsePerfData)
cleanup() {
  local status=$?
  if [[ -d $bazel_root ]]; then
    # The server belongs to the workspace the page ran it in.
    local workspace
    for workspace in "$work"/run/*/bazel; do
      (cd "$workspace" && HOME="$work/home" bazel "${bazel_startup[@]}" shutdown >/dev/null 2>&1) ||
        echo "bazel shutdown failed in $workspace" >&2
    done
    local waited=0
    while pgrep -f -- "$bazel_root" >/dev/null && ((waited < 20)); do
      sleep 0.5
      waited=$((waited + 1))
    done
    if pgrep -af -- "$bazel_root"; then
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
case "$work/" in
  "$source_root"/* | "$build_dir"/*) fail "the temporary directory $work lies in the source or build tree" ;;
esac

"$cpack" --config "$build_dir/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
mkdir -p "$work/run" "$work/home" "$work/logs"
cp "$work/packages/$name.tar.gz" "$work/run/"
cp -R "$repositories" "$work/repositories"

# The page as one script.
python3 - "$doc" >"$work/walkthrough.sh" <<'EOF'
import re, shlex, sys

doc = sys.argv[1]
lines = open(doc, encoding="utf-8").read().split("\n")
out = []
step = 0
pending_file = None
i = 0
while i < len(lines):
    line = lines[i]
    note = re.fullmatch(r"<!-- file: (\S+) -->", line)
    if note:
        pending_file = note.group(1)
        i += 1
        continue
    fence = re.fullmatch(r"```(\S*)", line)
    if not fence:
        i += 1
        continue
    lang = fence.group(1)
    start = i + 1
    i = start
    while i < len(lines) and lines[i] != "```":
        i += 1
    if i == len(lines):
        sys.exit(f"{doc}:{start}: a fenced block is not closed")
    body = "\n".join(lines[start:i])
    i += 1
    where = f"{doc}:{start}"
    if pending_file:
        out.append(f"walk_file {shlex.quote(pending_file)} <<'WALKTHROUGH_BLOCK_END'\n{body}\nWALKTHROUGH_BLOCK_END")
        pending_file = None
    elif lang == "sh":
        step += 1
        out.append(f"walk_step {step} {shlex.quote(where)}\n{body}\nwalk_step_end {step}")
    elif lang == "text":
        if step == 0:
            sys.exit(f"{where}: an output block before any command")
        out.append(f"walk_expect {step} {shlex.quote(where)} <<'WALKTHROUGH_BLOCK_END'\n{body}\nWALKTHROUGH_BLOCK_END")
    else:
        sys.exit(f"{where}: a ```{lang} block that is neither a file (<!-- file: PATH --> before it), "
                 "a command (sh) nor an output (text)")
if step == 0:
    sys.exit(f"{doc}: no command")
print("\n".join(out))
EOF

echo "---- the page as a script ----"
cat "$work/walkthrough.sh"

# The session: the helpers the generated script calls, then the script.
# Each step's output goes to its log; a failing command ends the session
# (set -e), and the log of the step it was in is shown.
cat >"$work/session.sh" <<'EOF'
set -euo pipefail
logs=$WALK_LOGS
current_log=""
show_failed_step() {
  local status=$?
  exec 1>&3 2>&4
  if [[ $status -ne 0 && -n $current_log ]]; then
    cat "$current_log"
    echo "FAIL: the step above ended with status $status" >&2
  fi
}
exec 3>&1 4>&2
trap show_failed_step EXIT
walk_file() {
  mkdir -p "$(dirname "$1")"
  cat >"$1"
}
walk_step() {
  echo "---- step $1 ($2), in $PWD ----"
  current_log=$logs/step_$1.log
  exec >"$current_log" 2>&1
}
walk_step_end() {
  exec 1>&3 2>&4
  cat "$current_log"
  current_log=""
}
walk_expect() {
  local log=$logs/step_$1.log expected
  local normalised
  normalised=$(sed -E 's/finished in [0-9.]+s/finished in <t>s/; s/[[:space:]]+$//' "$log")
  while IFS= read -r expected; do
    [[ -z $expected ]] && continue
    grep -qxF -- "$expected" <<<"$normalised" || {
      echo "FAIL: $2: step $1 did not print the line: $expected" >&2
      exit 1
    }
  done
}
# The page's bazel, offline: the stand-ins of Bazel's rule repositories,
# every proxy pointing at a closed port, a server of the test's own.
bazel() {
  local command=$1
  shift
  local dead_proxy=http://127.0.0.1:9
  env -u NO_PROXY -u no_proxy HOME="$WALK_HOME" HTTP_PROXY=$dead_proxy HTTPS_PROXY=$dead_proxy \
    http_proxy=$dead_proxy https_proxy=$dead_proxy \
    bazel --output_user_root="$WALK_BAZEL_ROOT" --max_idle_secs=120 --host_jvm_args=-XX:-UsePerfData "$command" \
    --override_repository=rules_cc="$WALK_REPOSITORIES/rules_cc" \
    --override_repository=rules_java="$WALK_REPOSITORIES/rules_java" \
    --override_repository=remote_coverage_tools="$WALK_REPOSITORIES/coverage_tools" \
    --nosandbox_debug --spawn_strategy=local --color=no --curses=no --noshow_progress "$@"
}
EOF
cat "$work/walkthrough.sh" >>"$work/session.sh"

(cd "$work/run" && env -u BRAIN_SPLIT WALK_LOGS="$work/logs" WALK_HOME="$work/home" WALK_BAZEL_ROOT="$bazel_root" \
  WALK_REPOSITORIES="$work/repositories" bash "$work/session.sh") || fail "the walkthrough (output above)"
if grep -il 'download' "$work"/logs/*.log; then
  fail "a step mentions a download (files above)"
fi
echo "every block of $doc ran as written"
