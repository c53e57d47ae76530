#!/usr/bin/env bash
# Builds everything and runs every test (slow ones included). The tests run
# with a private TMPDIR; afterwards neither a vant process nor a temporary
# directory of the run may remain.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

cmake --preset default >/dev/null
cmake --build --preset default

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"

status=0
ctest --preset default -j4 --timeout 300 || status=$?

scripts/check_leftovers.sh "$scratch" || status=1
exit $status
