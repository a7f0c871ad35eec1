#!/usr/bin/env bash
# What the real tool tells a user on standard error when something is wrong,
# with a stand-in for ssh that reaches no network: a setting that is no
# number, a failure in the text report, and a server that answers later than
# 30 s, within the connect timeout asked for and the time that a reachable
# server is given after it. Needs nothing but bash; its files are in a
# folder of its own, removed at the end.
set -u
quarrow=${1:?usage: user_messages.sh PATH-TO-QUARROW}
work=$(mktemp -d "${TMPDIR:-/tmp}/quarrow-messages.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAILED: $*"; status=1; }

# The stand-in: it checks the connect timeout that it was given, waits
# STANDIN_WAIT seconds, then runs the remote command here, as a server
# would run it.
cat >"$work/ssh" <<'STANDIN'
#!/bin/sh
timeout=
for argument; do
  case $argument in -oConnectTimeout=*) timeout=${argument#*=} ;; esac
  command=$argument
done
if [ "$timeout" != "${STANDIN_TIMEOUT:-5}" ]; then
  echo "stand-in: given -oConnectTimeout=$timeout" >&2
  exit 255
fi
sleep "${STANDIN_WAIT:-0}"
exec /bin/sh -c "$command"
STANDIN
chmod 755 "$work/ssh"
printf 'srv-a\nsrv-b\n' >"$work/servers"

# run NAME ARGUMENT...: quarrow with the servers file and the stand-in, and
# the words of $settings before it; its output in NAME.out and NAME.err.
settings=()
run() {
  local name=$1
  shift
  env -u QUARROW_DEBUG -u QUARROW_SSH_PERSIST -u QUARROW_CONNECT_TIMEOUT \
    QUARROW_SERVERS="$work/servers" QUARROW_SSH_COMMAND="$work/ssh" XDG_RUNTIME_DIR="$work" \
    "${settings[@]}" "$quarrow" "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.status"
}
# expect_err NAME TEXT: NAME's standard error is TEXT and a line end.
expect_err() {
  printf '%s\n' "$2" | cmp -s - "$work/$1.err" ||
    fail "$1: standard error is '$(cat "$work/$1.err")', not '$2'"
}

# A sharing setting that is no number of seconds: one line, the walk
# unshared, the output as without it.
settings=(QUARROW_SSH_PERSIST=10m)
run persist-bad '*' /SERVER:srv-a
settings=()
run persist-unset '*' /SERVER:srv-a
expect_err persist-bad 'quarrow: QUARROW_SSH_PERSIST=10m is not a whole number of seconds from 0 to 86400; ssh connections are not shared'
cmp -s "$work/persist-bad.out" "$work/persist-unset.out" ||
  fail "persist-bad: the output differs from the walk without the setting"
[ ! -e "$work/quarrow" ] || fail "persist-bad: a folder for sockets was made"

# A failure in the text report: one line that points to the debug lines,
# however many servers failed; none when they are asked for, or in JSON.
settings=(STANDIN_TIMEOUT=0)  # every ssh fails
run hint-one x /SERVER:srv-a
run hint-walk '*' '/SERVER:srv*'
run hint-json --json '*' '/SERVER:srv*'
settings=(STANDIN_TIMEOUT=0 QUARROW_DEBUG=1)
run hint-debug x /SERVER:srv-a
settings=()
hint='quarrow: QUARROW_DEBUG=1 says on standard error why it failed'
expect_err hint-one "$hint"
expect_err hint-walk "$hint"
[ ! -s "$work/hint-json.err" ] || fail "hint-json: standard error holds $(cat "$work/hint-json.err")"
grep -qF "$hint" "$work/hint-debug.err" && fail "hint-debug: the hint came with the debug lines"
grep -q 'given -oConnectTimeout=5' "$work/hint-debug.err" || fail "hint-debug: ssh's line is not there"
for name in hint-one hint-walk hint-json hint-debug; do
  [ "$(cat "$work/$name.status")" = 3 ] || fail "$name: exit status $(cat "$work/$name.status"), not 3"
done

# A server that answers after 31 s, within a connect timeout of 20 s and the
# 25 s that follow it: opened, not given up at a deadline of its own.
settings=(QUARROW_CONNECT_TIMEOUT=20 STANDIN_TIMEOUT=20 STANDIN_WAIT=31 QUARROW_DEBUG=1)
run slow-server '*' /SERVER:srv-a
settings=()
grep -q 'cannot open server' "$work/slow-server.out" &&
  fail "slow-server: not opened: $(grep '^quarrow: ' "$work/slow-server.err")"
head -c 200 "$work/slow-server.out" | grep -q 'Process ALL Sessions on srv-a server' ||
  fail "slow-server: the output is $(head -c 200 "$work/slow-server.out")"

[ "$status" -ne 0 ] || echo "user_messages: every case told what was expected"
exit "$status"
