#!/usr/bin/env bash
# The release package as a user gets it, made by CPack from this build:
#   - its contents are listed and checked: one top folder named after the
#     package; in bin/ the three programs and nothing else; the README, the
#     licence, ANOTHER-DAEMON.txt and every page of docs/; the runner's
#     public headers, libraries and CMake package; nothing more;
#   - no file of it (the programs and libraries too) holds the path of this
#     build or source tree, in UTF-8 or UTF-16, with either slash;
#   - unpacked into a fresh folder outside the tree, whose path holds blanks
#     and non-ASCII letters, its brain_split runs both tests against the vant
#     beside it and both pass, while this build tree is out of sight;
#   - no process started from the unpacked folder outlives the run.
# The build tree is hidden, not moved: the run happens in a private mount
# namespace in which an empty folder is mounted over it, so a killed test
# or a test running in parallel can never find it gone. Where no mount
# namespace can be made, the build tree's bin/ is renamed away for the run
# and renamed back by a trap (and, after a run killed outright, by the next
# run's start); the test is RUN_SERIAL for that case.
# Everything else lives in one temporary directory, removed at the end
# whatever happened; the Windows run's Wine prefix is the test's own, and its
# server is stopped and the folder Wine keeps for it in /tmp removed.
#   release_package_test.sh CPACK BUILD_DIR SOURCE_ROOT PACKAGE_NAME tgz|zip [EMULATOR]
set -euo pipefail
cpack=$1 build_dir=$2 source_root=$3 name=$4 kind=$5 emulator=${6:-}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

moved_bin=$build_dir/bin.moved-by-release-package-test
# A run killed while the bin folder was renamed away left it so: put it back.
if [[ -d $moved_bin && ! -e $build_dir/bin ]]; then
  mv "$moved_bin" "$build_dir/bin"
  echo "restored $build_dir/bin, left renamed by a killed run"
fi

work=$(mktemp -d)
wineprefix=$work/wineprefix
cleanup() {
  local status=$?
  if [[ -d $moved_bin && ! -e $build_dir/bin ]]; then
    mv "$moved_bin" "$build_dir/bin" || status=1
  fi
  if [[ -n $emulator && -d $wineprefix ]]; then
    # The prefix's server stopped, then the folder it keeps in /tmp removed.
    WINEPREFIX=$wineprefix "$source_root/scripts/wineserver.sh" -k >/dev/null 2>&1 || true
    WINEPREFIX=$wineprefix "$source_root/scripts/wineserver.sh" -w >/dev/null 2>&1 || true
    "$source_root/scripts/remove_wine_server_dir.sh" "$wineprefix" || status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
case "$work/" in
  "$source_root"/* | "$build_dir"/*) fail "the temporary directory $work lies in the source or build tree" ;;
esac

step() {
  local log=$1
  shift
  "$@" >"$work/$log.log" 2>&1 || { cat "$work/$log.log"; fail "$log: $*"; }
}

# --- The package -----------------------------------------------------------

step cpack "$cpack" --config "$build_dir/CPackConfig.cmake" -B "$work/packages"
cat "$work/cpack.log"
if [[ $kind == tgz ]]; then
  archive=$work/packages/$name.tar.gz
  suffix=""
  doc_dir=share/doc/brain_split/
else
  archive=$work/packages/$name.zip
  suffix=.exe
  doc_dir=""
fi
[[ -f $archive ]] || fail "cpack made no $archive: $(ls "$work/packages")"

# Its files (folders left out), relative to the one top folder.
if [[ $kind == tgz ]]; then
  tar -tzf "$archive" >"$work/entries"
else
  unzip -Z1 "$archive" >"$work/entries"
fi
grep -v '/$' "$work/entries" >"$work/files" || fail "the package holds no file"
if grep -v "^$name/" "$work/files" >&2; then
  fail "the files above lie outside the top folder $name/"
fi
sed "s|^$name/||" "$work/files" | LC_ALL=C sort >"$work/contents"
echo "---- package contents ----"
cat "$work/contents"

# The programs: exactly the three.
printf 'bin/%s\n' "brain_split$suffix" "taskkill$suffix" "vant$suffix" >"$work/expected_bin"
grep '^bin/' "$work/contents" >"$work/actual_bin" || true
diff -u "$work/expected_bin" "$work/actual_bin" || fail "bin/ holds other programs than the three (diff above)"

# The documents: the README, the licence, the daemon note and every page of
# docs/ (the schemas too), exactly.
{
  printf '%s\n' "${doc_dir}README.md" "${doc_dir}LICENSE" "${doc_dir}ANOTHER-DAEMON.txt"
  (cd "$source_root" && find docs -type f) | sed "s|^|$doc_dir|"
} | LC_ALL=C sort >"$work/expected_docs"
if [[ -n $doc_dir ]]; then
  grep "^$doc_dir" "$work/contents" >"$work/actual_docs" || true
else
  grep -E '^(docs/|[^/]+$)' "$work/contents" >"$work/actual_docs" || true
fi
diff -u "$work/expected_docs" "$work/actual_docs" || fail "the documents differ from README, LICENSE, ANOTHER-DAEMON.txt and docs/ (diff above)"

# The runner for suites of one's own: its public headers (never a backend's
# or the backend hooks), libraries and CMake package.
for file in include/testrun/runner/runner.hpp lib/cmake/testrun/testrunConfig.cmake \
            lib/cmake/testrun/testrunConfigVersion.cmake lib/cmake/testrun/TestrunDiscoverTests.cmake \
            lib/cmake/testrun/testrunTargets.cmake lib/testrun/librunner_main.a lib/testrun/libplatform.a; do
  grep -qxF "$file" "$work/contents" || fail "not in the package: $file"
done
if grep -E '^include/testrun/platform/(.*/)?(posix|win32|internal)/' "$work/contents" >&2; then
  fail "private headers in the package (above)"
fi
# Nothing else.
if grep -vxF -f "$work/expected_bin" -f "$work/expected_docs" "$work/contents" |
  grep -vE '^include/testrun/(runner|platform)/.+\.hpp$|^lib/testrun/lib[a-z_]+\.a$|^lib/cmake/testrun/[A-Za-z_-]+\.cmake$' >&2; then
  fail "unexpected files in the package (above)"
fi

# --- Unpacked outside the tree ---------------------------------------------

unpacked="$work/unpacked here, für alle"
mkdir -p "$unpacked"
if [[ $kind == tgz ]]; then
  tar -xzf "$archive" -C "$unpacked"
else
  unzip -q "$archive" -d "$unpacked"
fi
top=$unpacked/$name
[[ -d $top/bin ]] || fail "unpacking made no $top/bin"

# No file names this tree: the path as UTF-8 and UTF-16LE, with forward
# slashes and with backslashes (as a Windows program writes it).
python3 - "$top" "$build_dir" "$source_root" <<'EOF' || fail "the files above hold a path of the build or source tree"
import os, sys
top, *trees = sys.argv[1:]
needles = set()
for tree in trees:
    for form in (tree, tree.replace("/", "\\")):
        needles.add(form.encode("utf-8"))
        needles.add(form.encode("utf-16-le"))
found = False
for folder, _, files in os.walk(top):
    for file in files:
        path = os.path.join(folder, file)
        with open(path, "rb") as f:
            data = f.read()
        for needle in needles:
            if needle in data:
                print(f"{os.path.relpath(path, top)}: holds {needle!r}", file=sys.stderr)
                found = True
sys.exit(1 if found else 0)
EOF
echo "no file of the package names $build_dir or $source_root"

# --- The run, with the build tree out of sight -----------------------------

program=$top/bin/brain_split$suffix
run=("$program" --format terse)
if [[ -n $emulator ]]; then
  # A Wine prefix of the test's own, made before the build tree is hidden, so
  # that no Wine server of the shared prefix starts in the private namespace.
  step wineboot env "WINEPREFIX=$wineprefix" "$emulator" wineboot --init
  WINEPREFIX=$wineprefix "$source_root/scripts/wineserver.sh" -w
  run=(env "WINEPREFIX=$wineprefix" "$emulator" "${run[@]}")
fi

# run_hidden COMMAND...: COMMAND with the build tree hidden, its status
# returned. The hidden tree is checked from inside: what stood in the tree
# must be missing.
hidden_probe=$build_dir/bin
run_hidden() {
  local empty=$work/empty
  mkdir -p "$empty"
  local namespace=(unshare --mount --propagation private)
  [[ $(id -u) -eq 0 ]] || namespace=(unshare --map-root-user --mount --propagation private)
  if "${namespace[@]}" true 2>/dev/null; then
    echo "hiding $build_dir in a private mount namespace"
    "${namespace[@]}" bash -c '
      mount --bind "$1" "$2" || exit 120
      [[ ! -e $3 ]] || { echo "FAIL: $3 is still visible" >&2; exit 121; }
      shift 3
      exec "$@"' hide "$empty" "$build_dir" "$hidden_probe" "$@"
  else
    echo "no mount namespace here: renaming $build_dir/bin away for the run"
    mv "$build_dir/bin" "$moved_bin"
    local status=0
    [[ ! -e $hidden_probe ]] || fail "$hidden_probe is still visible"
    "$@" || status=$?
    mv "$moved_bin" "$build_dir/bin"
    return "$status"
  fi
}

status=0
(cd "$unpacked" && run_hidden env -u VANT_FAULT "${run[@]}") >"$work/run.log" 2>&1 || status=$?
echo "---- $program --format terse (status $status) ----"
cat "$work/run.log"
[[ $status -ne 120 && $status -ne 121 ]] || fail "the build tree could not be hidden"
[[ -d $build_dir/bin ]] || fail "$build_dir/bin is missing after the run"
[[ $status -eq 0 ]] || fail "brain_split from the package ended with status $status"
grep -qE '^test result: ok\. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; ' "$work/run.log" ||
  fail "brain_split from the package did not pass both tests"

# Nothing started from the unpacked folder is left.
if [[ -n $emulator ]]; then
  WINEPREFIX=$wineprefix "$source_root/scripts/wineserver.sh" -w || true
fi
# Windows programs under Wine show their Windows command line.
windows_top="Z:${top//\//\\}"
if pgrep -af -- "$work" >&2 || { [[ -n $emulator ]] && ps -eo pid=,args= | grep -F -- "$windows_top" | grep -v grep >&2; }; then
  fail "the processes above outlived the run"
fi
echo "the package ran from $top with $build_dir hidden"
