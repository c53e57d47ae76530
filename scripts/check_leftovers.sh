#!/usr/bin/env bash
# Fails when a vant process of this checkout, or anything in the given
# scratch TMPDIR (but a sanitizer runtime's own scratch file), is still there
# a few seconds after the tests ended.
set -uo pipefail
scratch=$1
root=$(cd "$(dirname "$0")/.." && pwd)
# pgrep matches an extended regular expression: the checkout's path is taken
# literally, whatever characters it holds.
root_pattern=$(printf '%s' "$root" | sed 's/[][\\.*^$+?(){}|]/\\&/g')
for _ in $(seq 1 50); do
  procs=$(pgrep -af "${root_pattern}/build[^ ]*/bin/vant" || true)
  # ThreadSanitizer's runtime makes tsan.rodata.<pid> in TMPDIR while a
  # process starts and unlinks it a moment later; a process killed in that
  # moment (a brain felled as it starts) leaves it. It is the sanitizer's,
  # not the run's.
  left=$(find "$scratch" -mindepth 1 -maxdepth 1 -printf '%f\n' 2>/dev/null |
    grep -v '^tsan\.rodata\.[0-9]*$' || true)
  [ -z "$procs$left" ] && exit 0
  sleep 0.1
done
[ -n "$procs" ] && { echo "leftover vant processes:"; echo "$procs"; }
[ -n "$left" ] && { echo "leftover temporary entries in $scratch:"; echo "$left"; }
exit 1
