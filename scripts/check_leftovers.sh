#!/usr/bin/env bash
# Fails when a vant process of this checkout, or anything in the given
# scratch TMPDIR, is still there a few seconds after the tests ended.
set -uo pipefail
scratch=$1
root=$(cd "$(dirname "$0")/.." && pwd)
for _ in $(seq 1 50); do
  procs=$(pgrep -af "$root/build[^ ]*/bin/vant" || true)
  left=$(ls -A "$scratch" 2>/dev/null || true)
  [ -z "$procs$left" ] && exit 0
  sleep 0.1
done
[ -n "$procs" ] && { echo "leftover vant processes:"; echo "$procs"; }
[ -n "$left" ] && { echo "leftover temporary entries in $scratch:"; echo "$left"; }
exit 1
