#!/usr/bin/env bash
# Installs the Debian packages a task needs, when missing. As root it
# installs them; otherwise it prints the apt-get line to run.
#   scripts/deps.sh [run|test|fuzz|windows]   (default: test)
#     run      build and run brain_split, vant and taskkill
#     test     run + the unit and end-to-end tests
#     fuzz     run + the libFuzzer targets (clang 16)
#     windows  test + the Windows cross build and Wine to run it
set -euo pipefail

profile=${1:-test}

run_packages=(
  cmake ninja-build g++ libgcc-12-dev   # compiler, build, libbacktrace
  nlohmann-json3-dev                    # breadcrumb reader
)
test_packages=(
  libgtest-dev libgmock-dev             # unit and end-to-end tests
  libxml2-utils                         # xmllint checks the JUnit documents
  python3-jsonschema                    # checks the JSON event lines against their schema
  procps                                # pgrep/ps for the leak checks
  shellcheck                            # scripts/lint.sh checks the shell scripts
  clang-format                          # scripts/lint.sh checks the C++ layout
  bazel-bootstrap                       # runs the sample suite as a sharded test
  ncurses-base ncurses-term             # compiled terminfo entries for the terminal tests
)
windows_packages=(
  g++-mingw-w64-x86-64-posix            # Windows x86-64 cross compiler (posix threads)
  wine64 wine                           # runs the .exe tests
  googletest                            # GoogleTest sources, compiled inside the cross build
  gcc-12-source xz-utils make           # libbacktrace sources, built for Windows
  tmux                                  # the console colour test drives a real terminal
  unzip                                 # lists and unpacks the Windows release zip in its test
)
fuzz_packages=(
  clang-16 libclang-rt-16-dev libxml2-dev  # libFuzzer targets; libxml2 checks well-formed XML
)

case $profile in
  run)  packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  fuzz) packages=("${run_packages[@]}" "${fuzz_packages[@]}") ;;
  windows) packages=("${run_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}") ;;
  *) echo "usage: scripts/deps.sh [run|test|fuzz|windows]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "missing packages; run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
