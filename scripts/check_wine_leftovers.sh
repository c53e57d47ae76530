#!/usr/bin/env bash
# Fails when a Windows program of this checkout's Windows build is still
# running a few seconds after the tests ended, or when the Wine temporary
# folder holds an entry it did not hold before them.
#   scripts/check_wine_leftovers.sh WINE_TEMP "ENTRIES BEFORE (one per line)"
set -uo pipefail
wine_temp=$1
before=$2
root=$(cd "$(dirname "$0")/.." && pwd)
# Windows programs show their Windows command line; the build folder may be
# written with either separator. The rest of the checkout's path is matched
# literally (its regular-expression characters escaped).
pattern=$(printf '%s' "$root/build-windows/bin/" |
  sed -e 's/[][\\.*^$+?(){}|]/\\&/g' -e 's#/#[/\\\\]#g')
for _ in $(seq 1 50); do
  procs=$(ps -eo pid=,args= | grep -iE "${pattern}[^ ]*\.exe" | grep -v grep || true)
  left=$(comm -13 <(printf '%s\n' "$before" | sort) <(ls -A "$wine_temp" 2>/dev/null | sort) | sed '/^$/d')
  [ -z "$procs$left" ] && exit 0
  sleep 0.1
done
[ -n "$procs" ] && { echo "leftover Windows processes:"; echo "$procs"; }
[ -n "$left" ] && { echo "leftover entries in the Wine temporary folder $wine_temp:"; echo "$left"; }
exit 1
