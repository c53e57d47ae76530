#!/bin/sh
# "daemon: running" among other text (and invalid UTF-8) on standard output,
# with a failing exit status.
printf 'broker pid 41\n\377\376 daemon: running (brain pid 42)\n'
exit 3
