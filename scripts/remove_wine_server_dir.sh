#!/usr/bin/env bash
# Removes the folder a stopped wineserver leaves in /tmp for a prefix:
#   scripts/remove_wine_server_dir.sh PREFIX
# Wine keeps its server's socket and lock in /tmp/wine-XXXXXX/server-DEV-INO
# (the prefix's device and inode, in hex), whatever TMPDIR says, and leaves
# the folder behind when the server ends. Only the folder of PREFIX's server
# is touched, so other Wine sessions keep theirs. Run it after the server has
# stopped and before PREFIX is removed.
set -euo pipefail
prefix=${1:?usage: remove_wine_server_dir.sh PREFIX}
name=$(printf 'server-%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")
for server_dir in /tmp/wine-*/"$name"; do
  [ -d "$server_dir" ] || continue
  parent=$(dirname "$server_dir")
  rm -rf "$server_dir"
  rmdir "$parent" 2>/dev/null || true
done
