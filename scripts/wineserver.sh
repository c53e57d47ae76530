#!/usr/bin/env bash
# Runs Wine's server program with the given arguments (for example -k to stop
# the server of WINEPREFIX, -w to wait for it, -p to keep one running): the
# 64-bit server itself where Debian installs it, else the `wineserver` on the
# PATH. It replaces this script, so a caller that starts it in the background
# holds the server's own pid.
#   scripts/wineserver.sh ARG...
set -euo pipefail
for server in "$(command -v wineserver64 || true)" /usr/lib/wine/wineserver64 "$(command -v wineserver || true)"; do
  [[ -n "$server" && -x "$server" ]] && exec "$server" "$@"
done
echo "wineserver.sh: Wine is not installed (scripts/deps.sh windows installs it)" >&2
exit 127
