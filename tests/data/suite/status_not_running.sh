#!/bin/sh
# The answer of a daemon that is down.
echo "daemon: not running"
echo "Daemon: Running"
exit 1
