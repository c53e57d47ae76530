#!/usr/bin/env bash
# Builds everything and runs brain_split against the bundled daemon.
# Extra arguments go to brain_split (for example: scripts/run.sh --format terse).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
exec build/bin/brain_split "$@"
