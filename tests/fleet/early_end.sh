#!/usr/bin/env bash
# A walk over real OpenSSH ended before its time: test hosts on loopback
# addresses (tests/fleet/hosts.sh), one that answers, one whose sshd runs a
# command that never ends, and one that accepts and never speaks. On SIGINT,
# SIGTERM and SIGHUP quarrow dies by that signal and no ssh of the run is
# left, but for the shared connections' masters, which live on, with no log
# of the run's left in their folder; a reader that goes away (`| head -1`)
# ends the walk with status 4 and no ssh left. Every bound on time is one
# that only a real wait for a server (30 s) breaks. Skipped (77) without
# root, sshd, nc or unshare.
#   early_end.sh QUARROW
set -uo pipefail
quarrow=$1

skip() { echo "fleet early_end: skipped, $1"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root"
for tool in /usr/sbin/sshd ssh ssh-keygen nc unshare; do
  command -v "$tool" >/dev/null || skip "needs $tool"
done
unshare --uts --mount --propagation private true 2>/dev/null || skip "no private namespaces"

# A run that ends at once leaves its walk's threads unjoined, as it should:
# under ThreadSanitizer that is no fault to report.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}report_thread_leaks=0"
. "$(dirname "$0")/hosts.sh"
# Loopback addresses of this run's own, apart from the fleet test's.
net=127.$((200 + $$ / 250 % 50)).$(($$ % 250))
status=0
fail() { echo "fleet early_end: $*"; status=1; }

# srv-a answers at once (with no records, an answer that tells of no
# session list); what it answers is not looked at.
host srv-a $net.2
host srv-g $net.3 "ForceCommand sleep 600"
start nc -l -k $net.4 "$port" >/dev/null </dev/null
ssh_config "$dir/ssh_config" srv-a:$net.2 srv-g:$net.3 srv-i:$net.4
wait_for $net.2 $net.3
printf 'srv-a\nsrv-g\nsrv-i\n' >"$dir/servers"

# The ssh processes of the runs, but for the masters of shared connections
# (named "[mux]" once they stand apart).
run_ssh() {
  local pid
  for pid in $(pgrep -f -- "-F $dir/ssh_config"); do
    grep -qa 'mux\]' "/proc/$pid/cmdline" 2>/dev/null || printf '%s ' "$pid"
  done
}
# Until at least $1 ssh processes of the run run, for at most 10 s.
wait_for_ssh() {
  for _ in $(seq 200); do
    [ "$(run_ssh | wc -w)" -ge "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
# Until quarrow, $1, ends, for at most 10 s: its exit status in $code, or
# "hung" (and it is killed).
end_of() {
  for _ in $(seq 200); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
  code=0
  if kill -0 "$1" 2>/dev/null; then
    kill -KILL "$1"
    wait "$1" 2>/dev/null
    code=hung
  else
    wait "$1" 2>/dev/null || code=$?
  fi
}
quarrow_env=(env QUARROW_SERVERS="$dir/servers" XDG_CONFIG_HOME=/nonexistent
  QUARROW_SSH_COMMAND="ssh -F $dir/ssh_config")

mkdir -m 700 "$dir/runtime"
shared=(QUARROW_SSH_PERSIST=60 XDG_RUNTIME_DIR="$dir/runtime")
# A master of srv-a's shared connection, made by a run of its own.
"${quarrow_env[@]}" "${shared[@]}" "$quarrow" '*' /SERVER:srv-a >/dev/null 2>&1
master() {
  ssh -F "$dir/ssh_config" -oControlPath="$dir/runtime/quarrow/%C" -O check srv-a 2>&1 |
    sed -n 's/^Master running (pid=\([0-9]*\)).*/\1/p'
}
first_master=$(master)
[ -n "$first_master" ] || fail "no master of srv-a's shared connection lives on"

for case in INT:130 TERM:143 HUP:129 TERM-shared:143; do
  signal=${case%%[-:]*}
  words=("${quarrow_env[@]}")
  [ "${case%:*}" != TERM-shared ] || words+=("${shared[@]}")
  # With job control, so that the background run takes SIGINT as a run in
  # the foreground does.
  set -m
  "${words[@]}" "$quarrow" '*' '/SERVER:*' >/dev/null 2>"$dir/err" &
  run=$!
  set +m
  wait_for_ssh 2 || fail "$case: ssh did not start"
  # Long enough for srv-g's ssh to be in its session and srv-i's in its
  # handshake.
  sleep 0.5
  kill -"$signal" "$run"
  end_of "$run"
  [ "$code" = "${case#*:}" ] || fail "$case: exit status $code, not ${case#*:}"
  [ -z "$(run_ssh)" ] || fail "$case: ssh processes of the run left: $(run_ssh)"
  if [ "${case%:*}" = TERM-shared ]; then
    [ "$(master)" = "$first_master" ] || fail "$case: srv-a's master was ended"
    logs=$(cd "$dir/runtime/quarrow" && ls -A | grep '^log-' || true)
    [ -z "$logs" ] || fail "$case: the run's logs are left: $logs"
  fi
done

# A reader that reads one line and goes away: the walk does not wait for
# srv-g and srv-i.
timeout -s KILL 20 "${quarrow_env[@]}" "$quarrow" '*' '/SERVER:*' 2>"$dir/err" | head -1 >/dev/null
code=${PIPESTATUS[0]}
[ "$code" = 4 ] || fail "head-1: exit status $code, not 4"
[ -z "$(run_ssh)" ] || fail "head-1: ssh processes of the run left: $(run_ssh)"

# The masters are the test's to end, each by its pid, those that were still
# standing apart when the run ended too.
for _ in $(seq 50); do
  masters=$(pgrep -f -- "$dir/runtime/quarrow") || break
  for pid in $masters; do kill "$pid" 2>/dev/null || true; done
  sleep 0.1
done
[ "$status" != 0 ] || echo "fleet early_end: every case ended as it should"
exit "$status"
