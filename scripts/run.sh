#!/usr/bin/env bash
# Builds brain_split, the bundled vant daemon and taskkill (nothing else) and
# runs brain_split against the daemon.
# Extra arguments go to brain_split (for example: scripts/run.sh --format terse).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake --preset default -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset default --target brain_split vant taskkill
exec build/bin/brain_split "$@"
