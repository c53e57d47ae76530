#!/usr/bin/env bash
# Starts a Wine server for WINEPREFIX that stays until `scripts/wineserver.sh
# -k`, and returns once it accepts clients:
#   scripts/wineserver_start.sh
# A server still running for the prefix (wineboot's, or one a program just
# started) is waited for first, for at most 30 s: `wineserver -p` beside it leaves at once, and
# the old server then exits after its last client, so every later program
# would start a server of its own, and one connecting while such a server
# shuts down fails ("Connection reset by peer"). The server's output goes
# nowhere, so it holds no caller's pipe open.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
: "${WINEPREFIX:?wineserver_start.sh: WINEPREFIX must name the prefix}"
if ! timeout 30 "$here/wineserver.sh" -w 2>/dev/null; then
  echo "wineserver_start.sh: a Wine server of $WINEPREFIX is still running after 30 s" \
    "(a persistent one? stop it with scripts/wineserver.sh -k)" >&2
  exit 1
fi
# The folder of the server that ended holds its stale socket.
"$here/remove_wine_server_dir.sh" "$WINEPREFIX"
"$here/wineserver.sh" -p </dev/null >/dev/null 2>&1 &
name=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
up=false
for ((i = 0; i < 200; i++)); do
  for socket in /tmp/wine-*/"$name"/socket; do
    [[ -S $socket ]] && up=true
  done
  $up && break
  sleep 0.05
done
if ! $up; then
  echo "wineserver_start.sh: the Wine server of $WINEPREFIX did not start within 10 s" >&2
  exit 1
fi
# The first program a new server runs also starts Wine's services, which
# keep that program's standard handles for as long as the server lives: a
# trivial one with its output going nowhere takes that part, so that no
# caller's pipe (CTest's, a test's) is held open by them.
"$here/wine_run.sh" cmd.exe /c exit </dev/null >/dev/null 2>&1
