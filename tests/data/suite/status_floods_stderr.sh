#!/bin/sh
# Much more on standard error than a pipe holds before "daemon: running"
# reaches standard output.
head -c 1000000 /dev/zero | tr '\0' x >&2
echo "daemon: running"
