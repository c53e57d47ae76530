#!/bin/sh
# A "daemon run" that rewrites its breadcrumb in place, as fast as the shell
# goes, with new text that is never a pid announcement (control bytes
# included), until it is ended or its home goes away.
[ "$1 $2" = "daemon run" ] || exit 2
i=0
while [ -d "$VANT_HOME" ]; do
  i=$((i + 1))
  printf '{"pid": "%s" \033[2J\001' "$i" >"$VANT_HOME/brain.ready"
done
