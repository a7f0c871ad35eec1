#!/usr/bin/env bash
# Stands in front of ssh in QUARROW_SSH_COMMAND, to see what quarrow sends a
# server and what comes back: keeps ssh's arguments (one a line), a copy of its
# standard input and a copy of its answer in PREFIX.args, PREFIX.in and
# PREFIX.answer, and ends as ssh ends. For fan-out-ssh.sh's look at one
# connection; never in a timed walk.
#   QUARROW_SSH_COMMAND="bash record-ssh.sh PREFIX ssh ..."
set -uo pipefail
prefix=$1
shift
printf '%s\n' "$@" >"$prefix.args"
tee "$prefix.in" | "$@" | tee "$prefix.answer"
