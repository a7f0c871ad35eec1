#!/usr/bin/env bash
# A walk's memory whatever the servers send, over a stand-in for ssh whose
# server sends without end: 256 such servers at once keep the run below
# 512 MiB, each a failure of its own with its debug line; and where memory
# runs out (a data limit), each server that finds none is a failure of its
# own too, and the run ends as it should, never by an abort, also where
# memory runs out outside any server's answer.
#   bounded_memory.sh QUARROW MEASURE
set -u
quarrow=${1:?usage: bounded_memory.sh QUARROW MEASURE}
measure=${2:?usage: bounded_memory.sh QUARROW MEASURE}
command -v prlimit >/dev/null || { echo "skipped: needs prlimit"; exit 77; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
fail() { echo "bounded_memory: $*"; status=1; }
printf '#!/bin/sh\nexec cat /dev/zero\n' >"$dir/ssh"
chmod +x "$dir/ssh"
for i in $(seq 256); do echo "srv-$i"; done >"$dir/servers"
head -4 "$dir/servers" >"$dir/four"
walk() {  # walk SERVERS FAN-OUT COMMAND...: the walk of SERVERS, its debug lines in err
  local servers=$1 fan_out=$2
  shift 2
  env QUARROW_DEBUG=1 QUARROW_SERVERS="$servers" QUARROW_SSH_COMMAND="$dir/ssh" \
    QUARROW_FAN_OUT="$fan_out" "$@" "$quarrow" '*' '/SERVER:*' 2>"$dir/err"
}
# Each server failed on its own, for a reason it names.
each_failed() {
  local case=$1 count=$2 why=$3
  local said
  said=$(grep -cE "^quarrow: srv-[0-9]+: ($why)\$" "$dir/err")
  [ "$said" = "$count" ] || { fail "$case: $said servers of $count say why:"; head -5 "$dir/err"; }
}

# A data limit guards the machine where the bound does not hold: four
# gigabytes, past what the bound and 256 threads' stacks need.
read -r _ kib < <(walk "$dir/servers" 256 prlimit --data=$((4 << 30)) "$measure")
[ "${kib:-0}" -gt 0 ] && [ "$kib" -lt $((512 * 1024)) ] ||
  fail "256 servers: the peak was ${kib:-unknown} KiB, not below 512 MiB"
each_failed "256 servers" 256 "its answer is past its bound|its answer finds no room: .*"

# Past what the data limit leaves, std::bad_alloc: a failure of the server
# whose answer found no memory, never an abort of the run.
walk "$dir/four" 4 prlimit --data=$((200 << 20)) >"$dir/out"
code=$?
[ "$code" = 3 ] || fail "no memory: exit status $code, not 3: $(head -3 "$dir/err")"
[ "$(grep -c 'cannot open server' "$dir/out")" = 4 ] || fail "no memory: not every server was reported"
each_failed "no memory" 4 "no memory could be had for its answer|its answer .*"
grep -q 'no memory could be had for its answer' "$dir/err" || fail "no memory: no server ran out of it"

# Outside a server's answer (the list of a servers file that the data
# limit cannot hold, the file itself within its 16 MiB): the run ends with
# its line and status 3, before any ssh.
seq -f 'srv-%.0f' 1300000 >"$dir/long"
[ "$(stat -c %s "$dir/long")" -lt $((16 << 20)) ] || fail "no memory for the list: the file is over 16 MiB"
printf '#!/bin/sh\ntouch "%s/started"\n' "$dir" >"$dir/ssh"
walk "$dir/long" 4 prlimit --data=$((64 << 20)) >"$dir/out"
code=$?
[ "$code" = 3 ] || fail "no memory for the list: exit status $code, not 3: $(head -3 "$dir/err")"
grep -qx 'quarrow: no memory could be had; the run ends' "$dir/err" ||
  fail "no memory for the list: its line is missing: $(head -3 "$dir/err")"
[ ! -e "$dir/started" ] || fail "no memory for the list: ssh was started"

[ "$status" != 0 ] || echo "bounded_memory: every case stayed within its bounds"
exit "$status"
