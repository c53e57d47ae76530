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

# clang 16: older clang cannot compile libstdc++ 12's std::expected.
CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRAIN_SPLIT_FUZZ=ON -DBUILD_TESTING=OFF -DBRAIN_SPLIT_WERROR=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi
cmake --build build-fuzz --target $(printf 'fuzz_%s ' "${targets[@]}")

mkdir -p build-fuzz/artifacts
scratch=$(mktemp -d)
# An interrupted run stops the fuzzers it started before removing their files.
trap 'kill $(jobs -p) 2>/dev/null; wait; rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
# One target per core at a time (FUZZ_JOBS to change it).
jobs=${FUZZ_JOBS:-$(nproc)}

fuzz_one() {
  local name=$1
  mkdir -p "$scratch/$name" "fuzz/corpus/$name"
  if build-fuzz/bin/fuzz_"$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/${name}-" "$scratch/$name" "fuzz/corpus/$name" \
      >"$scratch/$name.log" 2>&1; then
    echo ok >"$scratch/$name.status"
  else
    echo failed >"$scratch/$name.status"
  fi
}

running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$name" &
  running=$((running + 1))
done
wait

status=0
for name in "${targets[@]}"; do
  echo "== fuzz_$name for ${seconds}s"
  if [ "$(cat "$scratch/$name.status" 2>/dev/null)" != ok ]; then
    echo "fuzz_$name FAILED:"; tail -40 "$scratch/$name.log"; status=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$scratch/$name.log" | sed 's/^/  /'
  fi
done
exit $status
