#!/bin/sh
# A status command that says "daemon: running" only on standard error.
echo "daemon: running" >&2
