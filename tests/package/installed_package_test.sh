#!/usr/bin/env bash
# The installed package as another project sees it: install this build into
# a fresh prefix, check that only the public headers are installed, copy
# examples/hello_suite out of the source tree, configure it with only that
# prefix to find the runner by, build it, check that no compile or link step
# reaches into this source or build tree, and run its
# ctest, whose tests come from test discovery. Everything lives in one
# temporary directory, removed at the end whatever happened.
#   installed_package_test.sh CMAKE CTEST BUILD_DIR SOURCE_ROOT GENERATOR MAKE_PROGRAM CXX
set -euo pipefail
cmake=$1 ctest=$2 build_dir=$3 source_root=$4 generator=$5 make_program=$6 cxx=$7

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case "$work/" in
  "$source_root"/*) echo "FAIL: the temporary directory $work lies in the source tree" >&2; exit 1 ;;
esac

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

step() {
  local log=$1
  shift
  "$@" >"$work/$log.log" 2>&1 || { cat "$work/$log.log"; fail "$log: $*"; }
}

prefix=$work/prefix
step install "$cmake" --install "$build_dir" --prefix "$prefix"
for file in bin/brain_split bin/vant include/testrun/runner/runner.hpp lib/cmake/testrun/testrunConfig.cmake \
            lib/cmake/testrun/testrunConfigVersion.cmake lib/cmake/testrun/TestrunDiscoverTests.cmake; do
  [[ -e "$prefix/$file" ]] || fail "not installed: $file"
done

# Only the public surface is installed: runner/runner.hpp and the headers of
# this tree it includes, directly or through one another. Each of those must
# be installed, and no other header may be.
include_dir=$prefix/include/testrun
reachable=()
pending=(runner/runner.hpp)
while ((${#pending[@]})); do
  header=${pending[0]}
  pending=("${pending[@]:1}")
  [[ " ${reachable[*]} " == *" $header "* ]] && continue
  [[ -f "$include_dir/$header" ]] || fail "not installed: include/testrun/$header (a public header includes it)"
  reachable+=("$header")
  while IFS= read -r included; do
    [[ -f "$source_root/$included" ]] && pending+=("$included")
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$include_dir/$header")
done
printf '%s\n' "${reachable[@]}" | LC_ALL=C sort >"$work/public_headers"
(cd "$include_dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/installed_headers"
diff -u "$work/public_headers" "$work/installed_headers" ||
  fail "include/testrun holds other headers than the public ones (+ lines above)"
echo "installed headers: the $(wc -l <"$work/public_headers") public ones"

cp -R "$source_root/examples/hello_suite" "$work/src"
step configure "$cmake" -S "$work/src" -B "$work/build" -G "$generator" "-DCMAKE_MAKE_PROGRAM=$make_program" \
  "-DCMAKE_CXX_COMPILER=$cxx" "-DCMAKE_PREFIX_PATH=$prefix" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
grep -qxF "testrun_DIR:PATH=$prefix/lib/cmake/testrun" "$work/build/CMakeCache.txt" ||
  fail "testrun was not found in the fresh prefix: $(grep testrun_DIR "$work/build/CMakeCache.txt")"
step build "$cmake" --build "$work/build"
cat "$work/build.log"

# Every compile command takes the runner's headers from the prefix, and
# nothing in the example's build (compile commands, link lines, cache)
# names this source tree or this build.
grep -qF -- "$prefix/include/testrun" "$work/build/compile_commands.json" ||
  fail "the compile command does not use the installed headers"
if grep -rlF -e "$source_root" -e "$build_dir" "$work/build"; then
  fail "the example's build refers to the source or build tree (files above)"
fi

# The example's tests, discovered from its own listing, all pass; the
# ignored one is disabled.
run_example() { "$work/build/hello_suite" "$@"; }
listed=$(run_example --list --format terse | wc -l)
[[ $listed -eq 5 ]] || fail "hello_suite lists $listed tests, not 5"
out=$("$ctest" --test-dir "$work/build" -j2 2>&1) || { echo "$out"; fail "the example's ctest"; }
echo "$out"
grep -qF "100% tests passed, 0 tests failed out of $((listed - 1))" <<<"$out" || fail "the example's ctest summary"
grep -qE '^[[:space:]]*[0-9]+ - hello_suite: greeting::over_the_network \(Disabled\)$' <<<"$out" ||
  fail "the ignored test is not shown as disabled"
ran=$(grep -cE 'Test +#[0-9]+: hello_suite: .* Passed' <<<"$out" || true)
[[ $ran -eq $((listed - 1)) ]] || fail "$ran discovered tests passed, not $((listed - 1))"
