#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# As root it installs them; otherwise it prints the apt-get line to run.
set -euo pipefail

packages=(
  cmake ninja-build g++ libgcc-12-dev   # compiler, build, libbacktrace
  libgtest-dev libgmock-dev             # unit and end-to-end tests
  nlohmann-json3-dev                    # breadcrumb reader
  libxml2-utils                         # xmllint checks the JUnit documents
  procps                                # pgrep/ps for the leak checks
  ncurses-base ncurses-term             # compiled terminfo entries for the terminal tests
  clang-16 libclang-rt-16-dev libxml2-dev  # libFuzzer targets; libxml2 checks well-formed XML
)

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
