#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a while.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]   (default 60 s, all targets)
# New inputs go to a scratch corpus; the seeds under fuzz/corpus/<name>/ are
# only read. A crash leaves its input in build-fuzz/artifacts/ and fails.
# Targets run side by side, one per core.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh fuzz

seconds=${1:-60}
shift || true

# The fuzz preset: clang 16 (older clang cannot compile libstdc++ 12's
# std::expected), libFuzzer and the sanitizers, into build-fuzz/.
cmake --preset fuzz >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

mkdir -p build-fuzz/artifacts
scratch=$(mktemp -d)
declare -A name_of=() status_of=()
# An interrupted run stops the fuzzers it started before removing their files.
cleanup() {
  local pid
  for pid in "${!name_of[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits for one fuzzer to end and records its status.
reap_one() {
  local pid status=0
  wait -n -p pid || status=$?
  status_of[${name_of[$pid]}]=$status
  unset "name_of[$pid]"
}

# One target per core at a time (FUZZ_JOBS to change it).
jobs=${FUZZ_JOBS:-$(nproc)}
for name in "${targets[@]}"; do
  while [ ${#name_of[@]} -ge "$jobs" ]; do reap_one; done
  mkdir -p "$scratch/$name" "fuzz/corpus/$name"
  build-fuzz/bin/fuzz_"$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/${name}-" "$scratch/$name" "fuzz/corpus/$name" \
    >"$scratch/$name.log" 2>&1 &
  name_of[$!]=$name
done
while [ ${#name_of[@]} -gt 0 ]; do reap_one; done

status=0
for name in "${targets[@]}"; do
  echo "== fuzz_$name for ${seconds}s"
  if [ "${status_of[$name]}" != 0 ]; then
    echo "fuzz_$name FAILED:"; tail -40 "$scratch/$name.log"; status=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$scratch/$name.log" | sed 's/^/  /'
  fi
done
exit $status
