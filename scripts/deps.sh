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
  runit s6 supervisor                   # real supervisors the suite runs against (tests/e2e/supervisors_test.sh)
)
# Packages that ship a system service (supervisor's supervisord; runit's
# runsvdir, which only its init package would start): installing them must
# start nothing.
service_packages=(runit s6 supervisor)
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
  # While a service package is installed, policy-rc.d answers 101 (action
  # forbidden) to every invoke-rc.d, so no package starts its service. A
  # policy already in place is set aside and put back afterwards.
  policy=/usr/sbin/policy-rc.d
  policy_saved=
  for package in "${missing[@]}"; do
    case " ${service_packages[*]} " in *" $package "*) policy_saved=none ;; esac
  done
  if [ -n "$policy_saved" ]; then
    if [ -e "$policy" ]; then
      policy_saved=$(mktemp)
      cp -p "$policy" "$policy_saved"
    fi
    restore_policy() {
      if [ "$policy_saved" = none ]; then rm -f "$policy"; else mv -f "$policy_saved" "$policy"; fi
    }
    trap restore_policy EXIT
    printf '#!/bin/sh\n# Set by scripts/deps.sh while it installs packages: start no service.\nexit 101\n' >"$policy"
    chmod 755 "$policy"
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # supervisor enables its service for the next boot; the tests start their
  # own supervisord, never the system's.
  if [[ " ${missing[*]} " == *" supervisor "* ]]; then
    deb-systemd-helper disable supervisor.service >/dev/null 2>&1 || true
    update-rc.d supervisor disable >/dev/null 2>&1 || true
  fi
else
  echo "missing packages; run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
