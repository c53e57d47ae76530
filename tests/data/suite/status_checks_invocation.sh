#!/bin/sh
# Answers "daemon: running" only when called as `daemon status` with VANT_HOME
# naming the home (it holds "marker") and an empty standard input.
[ "$#" -eq 2 ] && [ "$1" = daemon ] && [ "$2" = status ] || exit 2
[ -f "$VANT_HOME/marker" ] || exit 2
[ -z "$(cat)" ] || exit 2
echo "daemon: running"
