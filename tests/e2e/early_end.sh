#!/usr/bin/env bash
# A walk ended before its time, over a stand-in for ssh that never answers
# (it ignores SIGTERM, and keeps a child of its own in its group, as ssh
# keeps a ProxyCommand): on SIGINT, SIGTERM and SIGHUP quarrow dies by that
# signal and leaves no process of the run behind, nor a log or a half-made
# socket of its own in the shared connections' folder, while a master's
# socket stays; a reader that goes away (`| head -1`) ends the walk with
# status 4 without waiting for the servers; and with standard output closed
# from the start no ssh is run. Every bound on time is one that only a real
# wait for a server (30 s) breaks. Everything started is stopped by its pid.
#   early_end.sh QUARROW
set -u
quarrow=${1:?usage: early_end.sh PATH-TO-QUARROW}
command -v perl >/dev/null || { echo "skipped: needs perl"; exit 77; }

# A run that ends at once leaves its walk's threads unjoined, as it should:
# under ThreadSanitizer that is no fault to report.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}report_thread_leaks=0"
dir=$(mktemp -d)
masters=()
cleanup() {
  local pid
  for pid in "${masters[@]}" $(cat "$dir/all-pids" "$dir/pids" 2>/dev/null); do
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT
status=0
fail() { echo "early_end: $*"; status=1; }

# The stand-in: its own number and its child's go to the pids file. Server
# "first" fails at once, once every other server's stand-in has started.
# Given -E (a shared connection's log), it writes its log, and binds a
# socket under the name that ssh binds first, left behind as ssh leaves one
# that is ended between its bind and its rename.
cat >"$dir/ssh" <<'STANDIN'
#!/bin/sh
dir=${0%/*}
log=
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  [ "$1" = -E ] && log=$2
  shift
done
if [ "$2" = first ]; then
  i=0
  while [ "$(wc -l <"$dir/pids")" -lt "$(cat "$dir/others")" ] && [ $i -lt 200 ]; do
    sleep 0.05
    i=$((i + 1))
  done
  exit 255
fi
if [ -n "$log" ]; then
  echo "debug1: connecting to $2" >"$log"
  perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1) or die' \
    "${log%/*}/$(printf '%040d' $$).abcdefgh$(printf '%08d' $$)"
fi
trap '' TERM
sleep 1000 &
echo "$$ $!" >>"$dir/pids"
wait
STANDIN
chmod +x "$dir/ssh"
printf 'srv-1\nsrv-2\nsrv-3\nsrv-4\n' >"$dir/servers"
printf 'first\nsrv-2\nsrv-3\n' >"$dir/first-servers"
mkdir -m 700 "$dir/runtime" "$dir/runtime/quarrow"

# An empty pids file for the next case; those of the last are kept for the
# clean-up, in case they are left.
new_pids() {
  cat "$dir/pids" >>"$dir/all-pids" 2>/dev/null
  : >"$dir/pids"
}
# True while process $1 exists and has not ended.
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ] && [ "${stat%% *}" != X ]
}
# Until the pids file has $1 lines, for at most 10 s.
wait_for_pids() {
  for _ in $(seq 200); do
    [ "$(wc -l <"$dir/pids")" -ge "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
# The processes of the run that still run.
left() {
  local pid
  for pid in $(cat "$dir/pids"); do
    if running "$pid"; then printf "%s " "$pid"; fi
  done
}
# Until process $1 (a child of this shell) ends, for at most 10 s: its exit
# status in $code, or "hung" (and it is killed).
end_of() {
  local pid=$1
  for _ in $(seq 200); do
    running "$pid" || break
    sleep 0.05
  done
  code=0
  if running "$pid"; then
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    code=hung
  else
    wait "$pid" 2>/dev/null || code=$?
  fi
}

# A master's socket, live, of a process that is no child of the run.
master_socket=$dir/runtime/quarrow/$(printf '%040d' 1)
setsid perl -MIO::Socket::UNIX -e \
  '$s = IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1) or die; sleep 1000' \
  "$master_socket" &
masters+=($!)
for _ in $(seq 200); do [ -S "$master_socket" ] && break; sleep 0.05; done

for case in INT:130 TERM:143 HUP:129 TERM-shared:143; do
  signal=${case%%[-:]*}
  new_pids
  shared=()
  [ "${case%:*}" = TERM-shared ] &&
    shared=(QUARROW_SSH_PERSIST=60 XDG_RUNTIME_DIR="$dir/runtime")
  # With job control, so that the background run takes SIGINT as a run in
  # the foreground does.
  set -m
  env QUARROW_SERVERS="$dir/servers" QUARROW_SSH_COMMAND="$dir/ssh" "${shared[@]}" \
    "$quarrow" '*' '/SERVER:*' >/dev/null 2>"$dir/err" &
  run=$!
  set +m
  wait_for_pids 4 || fail "$case: the stand-ins did not start: $(cat "$dir/err")"
  kill -"$signal" "$run"
  end_of "$run"
  [ "$code" = "${case#*:}" ] || fail "$case: exit status $code, not ${case#*:}"
  [ -z "$(left)" ] || fail "$case: processes of the run left: $(left)"
  if [ ${#shared[@]} -gt 0 ]; then
    found=$(cd "$dir/runtime/quarrow" && ls -A)
    [ "$found" = "${master_socket##*/}" ] ||
      fail "$case: the sockets' folder holds \"$found\", not the master's socket alone"
    running "${masters[0]}" || fail "$case: the master was ended"
  fi
done

# A reader that reads one line and goes away, while two servers never
# answer: the walk ends at once, where it would wait 30 s for them.
new_pids
echo 2 >"$dir/others"
timeout -s KILL 20 env QUARROW_SERVERS="$dir/first-servers" QUARROW_SSH_COMMAND="$dir/ssh" \
  "$quarrow" '*' '/SERVER:*' 2>"$dir/err" | head -1 >"$dir/out"
code=${PIPESTATUS[0]}
[ "$code" = 4 ] || fail "head-1: exit status $code, not 4"
[ "$(wc -l <"$dir/pids")" = 2 ] || fail "head-1: the two silent servers were not asked"
[ -z "$(left)" ] || fail "head-1: processes of the run left: $(left)"
[ "$(cat "$dir/out")" = "" ] || fail "head-1: head read \"$(cat "$dir/out")\""

# Standard output closed from the start: no ssh at all.
new_pids
env QUARROW_SERVERS="$dir/servers" QUARROW_SSH_COMMAND="$dir/ssh" \
  "$quarrow" '*' '/SERVER:*' >&- 2>"$dir/err"
code=$?
[ "$code" = 4 ] || fail "closed: exit status $code, not 4"
[ ! -s "$dir/pids" ] || fail "closed: ssh was run: $(cat "$dir/pids")"

[ "$status" != 0 ] || echo "early_end: every case ended as it should"
exit "$status"
