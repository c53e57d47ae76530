#!/usr/bin/env bash
# This project as a guest in another one's build (add_subdirectory, as
# FetchContent does it): a host project with BUILD_TESTING on gets the
# programs and the runner's libraries but none of this project's tests,
# fixture suites or benchmarks; with BRAIN_SPLIT_BUILD_TESTING=ON it gets
# them too. Configures only (with Ninja, whose target list is read);
# everything lives in one temporary directory.
#   guest_build_test.sh CMAKE SOURCE_ROOT GENERATOR MAKE_PROGRAM C_COMPILER CXX_COMPILER
set -euo pipefail
cmake=$1 source_root=$2 generator=$3 make_program=$4 cc=$5 cxx=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir -p "$work/host"
cat >"$work/host/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(host LANGUAGES C CXX)
include(CTest)
add_subdirectory("$source_root" brain_split)
CMAKE

# configure NAME ARG...: configures the host into $work/NAME and lists the
# targets of the whole build into $work/NAME.targets.
configure() {
  local name=$1
  shift
  "$cmake" -S "$work/host" -B "$work/$name" -G "$generator" "-DCMAKE_MAKE_PROGRAM=$make_program" \
    "-DCMAKE_C_COMPILER=$cc" "-DCMAKE_CXX_COMPILER=$cxx" -DBRAIN_SPLIT_BENCHMARKS=ON "$@" \
    >"$work/$name.log" 2>&1 || { cat "$work/$name.log"; fail "configure $name"; }
  "$make_program" -C "$work/$name" -t targets all >"$work/$name.targets" 2>&1 ||
    { cat "$work/$name.targets"; fail "list the targets of $name"; }
}

has_target() { grep -qx "$2: phony" "$work/$1.targets"; }

configure guest
for target in brain_split vant runner_driver runner_main; do
  has_target guest "$target" || fail "the guest build has no target $target"
done
for target in sample_suite registered_suite unit_platform e2e bench_runner_overhead; do
  if has_target guest "$target"; then fail "the guest build builds this project's $target"; fi
done
echo "guest build: the programs and libraries, no tests or benchmarks"

configure asked -DBRAIN_SPLIT_BUILD_TESTING=ON
for target in sample_suite unit_platform bench_runner_overhead; do
  has_target asked "$target" || fail "with BRAIN_SPLIT_BUILD_TESTING=ON the guest build has no target $target"
done
echo "guest build with BRAIN_SPLIT_BUILD_TESTING=ON: the tests and benchmarks too"
