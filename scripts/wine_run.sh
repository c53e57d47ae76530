#!/usr/bin/env bash
# Runs a Windows program under Wine the way the tests need it: a private
# prefix (made on first use), no debug chatter, no crash dialog (winedbg
# would sometimes report a crash as status 0) and a UTF-8 locale, so that
# non-ASCII text in arguments and the environment survives.
#   scripts/wine_run.sh PROGRAM.exe [ARG...]
# WINEPREFIX may be set by the caller; the default lives in the user's cache.
set -euo pipefail

export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/brain_split/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
export LC_ALL=C.UTF-8
export WINEARCH=win64

wine=$(command -v wine64 || true)
[[ -z "$wine" && -x /usr/lib/wine/wine64 ]] && wine=/usr/lib/wine/wine64
[[ -z "$wine" ]] && wine=$(command -v wine || true)
if [[ -z "$wine" ]]; then
  echo "wine_run.sh: Wine is not installed (scripts/deps.sh windows installs it)" >&2
  exit 127
fi

# The first program in a new prefix makes it, once: programs started at the
# same moment (ctest -j) wait for that rather than racing it.
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  mkdir -p "$WINEPREFIX"
  exec 9>"$WINEPREFIX/.made_by_wine_run.lock"
  flock 9
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    "$wine" wineboot --init >/dev/null 2>&1 || true
    # wineboot's server stays a few seconds; wait for it, so the prefix is
    # complete before the first program starts.
    "$(dirname "$0")/wineserver.sh" -w || true
  fi
  flock -u 9
  exec 9>&-
fi

exec "$wine" "$@"
