#!/usr/bin/env bash
# quarrow on a computer whose sessions only systemd-logind keeps. In a private
# mount namespace a tmpfs over /run hides the login records file, an empty
# /run/systemd/system/ makes systemd look booted, and session files written
# here in the form logind writes stand for the sessions; sd-login reads them
# as it reads logind's own. Skipped (77) without root or unshare, or where
# libsystemd.so.0, which quarrow loads for logind, is not installed. Its JSON
# output is read with jq.
#   logind_sessions.sh QUARROW
set -euo pipefail
quarrow=$1
ldconfig -p | grep 'libsystemd\.so\.0 ' >/dev/null ||
  { echo "logind: skipped, libsystemd.so.0 is not installed"; exit 77; }
[ "$(id -u)" = 0 ] || { echo "logind: skipped, needs root"; exit 77; }
command -v jq >/dev/null || { echo "logind: skipped, no jq"; exit 77; }
command -v unshare >/dev/null && unshare --mount --propagation private true 2>/dev/null ||
  { echo "logind: skipped, no private mount namespace"; exit 77; }

dir=$(mktemp -d)
leaders=()
cleanup() {
  [ "${#leaders[@]}" -eq 0 ] || kill "${leaders[@]}" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
# The session leaders: programs whose command lines the report shows.
sleep 3001 & leaders+=($!); console=$!
sleep 3002 & leaders+=($!); ssh=$!
sleep 3003 & leaders+=($!); container=$!
sleep 3004 & leaders+=($!); graphical=$!
# A leader that has gone: its pid names no process any more.
sleep 0 & dead=$!
wait "$dead"

cat >"$dir/inside.sh" <<INSIDE
set -euo pipefail
mount -t tmpfs tmpfs /run
mkdir -p /run/systemd/system /run/systemd/sessions
cd /run/systemd/sessions
session() {
  { echo '# This is private data. Do not parse.'; printf '%s\n' "\${@:2}"; } >"\$1"
  # The FIFO that logind keeps beside each session: opening it would block.
  mkfifo "\$1.ref"
}
session 1 UID=0 USER=root ACTIVE=1 IS_DISPLAY=0 STATE=active REMOTE=0 TYPE=tty CLASS=user \
  SCOPE=session-1.scope SEAT=seat0 TTY=tty1 VTNR=1 SERVICE=login LEADER=$console
session 3 UID=0 USER=root ACTIVE=1 STATE=active REMOTE=1 TYPE=tty CLASS=user \
  TTY=pts/7 REMOTE_HOST=10.1.2.3 SERVICE=sshd LEADER=$ssh REALTIME=1766391243123456
session 5 UID=0 USER=root ACTIVE=1 IS_DISPLAY=1 STATE=active REMOTE=0 TYPE=x11 CLASS=user \
  SEAT=seat0 DISPLAY=:0 VTNR=2 SERVICE=gdm-password LEADER=$graphical
session 7 UID=65534 USER=nobody ACTIVE=1 STATE=active REMOTE=0 TYPE=wayland CLASS=greeter \
  SEAT=seat0 VTNR=1 SERVICE=gdm-launch-environment LEADER=$graphical
session 8 UID=0 USER=root ACTIVE=0 STATE=closing REMOTE=1 TYPE=tty CLASS=user \
  TTY=pts/3 REMOTE_HOST=pc42.example.org SERVICE=sshd LEADER=$dead
session c2 UID=65534 USER=nobody ACTIVE=1 STATE=online REMOTE=1 TYPE=tty CLASS=user \
  TTY=pts/9 REMOTE_HOST=2001:db8::5 SERVICE=sshd LEADER=$container
# Ids of a busy host that has counted up since boot: the last below 65535
# keeps its number, those from 65535 on are numbered from 32768 up.
for id in 65534 65535 70000; do
  session \$id UID=0 USER=root ACTIVE=1 STATE=active REMOTE=1 TYPE=tty CLASS=user \
    TTY=pts/\$((id - 65520)) REMOTE_HOST=10.9.9.9 SERVICE=sshd LEADER=$ssh
done
cd /
# Session 3's terminal, last used 200 seconds ago; no other session's
# pseudo-terminal is there.
mount -t tmpfs tmpfs /dev/pts
mknod /dev/pts/7 c 136 7
date +%s >"$dir/now"
touch -a -d "@\$((\$(cat "$dir/now") - 200))" /dev/pts/7
[ ! -e /run/utmp ] && [ ! -e /var/run/utmp ]
timeout 20 "$quarrow" '*' >"$dir/all"
timeout 20 "$quarrow" --json '*' >"$dir/json"
timeout 20 "$quarrow" nobody >"$dir/nobody"
timeout 20 "$quarrow" 8 >"$dir/dead"
timeout 20 "$quarrow" 70000 >"$dir/renumbered" || true
# A records file that is there but cannot be read fails the listing.
mkdir /run/utmp
timeout 20 "$quarrow" '*' >"$dir/unreadable" || true
INSIDE
unshare --mount --propagation private bash "$dir/inside.sh"

console_block() {
  printf 'TS Session ID: %s\nTS Client Username Name: root\nTS WinStation Name: Console\n' "$1"
  printf 'Warning: The User is on the console of the selected server. There is no more information.\n\n'
}
remote_block() {  # id user station client address program
  printf 'TS Session ID: %s\nTS Client Username Name: %s\nTS WinStation Name: %s\n' "$1" "$2" "$3"
  printf 'TS Client Name: %s\nTS Client IP: %s\nTS Application Name: NONE\nTS Initial Program: %s\n\n' \
    "$4" "$5" "$6"
}
{
  printf '\nProcess ALL Sessions on current server... \n\n'
  console_block 1
  remote_block 3 root pts/7 10.1.2.3 10.1.2.3 'sleep 3002'
  console_block 5
  remote_block 8 root pts/3 pc42.example.org '(null)' NONE
  remote_block 32768 root pts/15 10.9.9.9 10.9.9.9 'sleep 3002'
  remote_block 32770 nobody pts/9 2001:db8::5 '(null)' 'sleep 3003'
  remote_block 37233 root pts/4480 10.9.9.9 10.9.9.9 'sleep 3002'
  remote_block 65534 root pts/14 10.9.9.9 10.9.9.9 'sleep 3002'
} >"$dir/all.expected"
remote_block 32770 nobody pts/9 2001:db8::5 '(null)' 'sleep 3003' >"$dir/nobody.expected"
remote_block 8 root pts/3 pc42.example.org '(null)' NONE >"$dir/dead.expected"
printf '*** Session ID 70000 not found. ***\n' >"$dir/renumbered.expected"
printf '\nProcess ALL Sessions on current server... \n\n*** Could not Enumerate Sessions ***\n' \
  >"$dir/unreadable.expected"

status=0
for name in all nobody dead renumbered unreadable; do
  if ! cmp -s "$dir/$name.expected" "$dir/$name"; then
    echo "logind: quarrow's output for '$name' differs:"
    diff "$dir/$name.expected" "$dir/$name" || true
    status=1
  fi
done
# State, logon and idle time as the session files and the terminal give
# them: logind's "closing" and "online" are sessions without their user's
# attention, disconnected; the logon time is REALTIME= in whole seconds; the
# idle time is the terminal's, unknown without one. The consoles' terminals
# are the host's own, so their idle time is not known here.
jq -e . "$dir/json" >/dev/null || { echo "logind: the JSON lines do not parse:"; cat "$dir/json"; status=1; }
idle=$(jq -r 'select(.id == 3) | .idle_seconds' "$dir/json")
if ! [ "$idle" -ge 200 ] 2>/dev/null || [ "$idle" -gt $((200 + $(date +%s) - $(cat "$dir/now"))) ]; then
  echo "logind: session 3 idle for $idle seconds, not 200 or a little more"
  status=1
fi
jq -c 'select(.type == "session") | [.id, .state, .logon_time] +
         (if .console then [] elif .id == 3 then [] else [.idle_seconds] end)' \
  "$dir/json" >"$dir/states"
cat >"$dir/states.expected" <<'STATES'
[1,"active",null]
[3,"active","2025-12-22T08:14:03Z"]
[5,"active",null]
[8,"disconnected",null,null]
[32768,"active",null,null]
[32770,"disconnected",null,null]
[37233,"active",null,null]
[65534,"active",null,null]
STATES
if ! cmp -s "$dir/states.expected" "$dir/states"; then
  echo "logind: the sessions' state, logon and idle time differ:"
  diff "$dir/states.expected" "$dir/states" || true
  status=1
fi
[ "$status" -ne 0 ] || echo "logind: quarrow listed logind's user sessions"
exit "$status"
