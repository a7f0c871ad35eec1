#!/usr/bin/env bash
# quarrow over real xrdp sessions: xrdp-sesman and xrdp (Xvnc sessions) on
# a loopback address, in network and mount namespaces of their own, with
# users of their own in a private copy of /etc bound over /etc inside the
# namespace (never the machine's), reached by real FreeRDP clients under
# Xvfb. Checks text and JSON as root, and as a user who cannot read xrdp's
# logs, on this computer and over ssh to a test host of the namespace's
# own: two users from two client names, an alternate shell, a disconnect
# and a reconnect from another client name, and clients whose names cannot
# be matched for sure. Skipped (77) without root, xrdp, Xvnc, xfreerdp,
# Xvfb or the namespaces. Everything started is stopped by process id.
#   xrdp.sh QUARROW
set -euo pipefail
quarrow=$1

skip() { echo "xrdp: skipped, $1"; exit 77; }
if [ "${2:-}" != inside ]; then
  [ "$(id -u)" = 0 ] || skip "needs root"
  for tool in xrdp xrdp-sesman Xvnc xfreerdp Xvfb unshare useradd chpasswd setpriv jq ip \
    /usr/sbin/sshd ssh ssh-keygen; do
    command -v "$tool" >/dev/null || skip "needs $tool"
  done
  unshare --net --mount --pid --fork --mount-proc --propagation private true 2>/dev/null ||
    skip "no private namespaces"
  dir=$(mktemp -d /var/tmp/quarrow-xrdp.XXXXXX)
  trap 'rm -rf "$dir"' EXIT
  chmod 755 "$dir"
  status=0
  # A PID namespace too, so that every process of the sessions goes with
  # its first process.
  # The program goes along in the folder: /tmp, where a checkout may be,
  # is a private tmpfs inside.
  install -m 755 "$quarrow" "$dir/quarrow"
  export dir
  unshare --net --mount --pid --fork --mount-proc --propagation private \
    bash "$0" "$dir/quarrow" inside || status=$?
  exit "$status"
fi

# Read before /tmp, where the checkout may be, is a private tmpfs.
# shellcheck source=tests/support/private_etc.sh
. "$(dirname "$0")/../support/private_etc.sh"
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
start() { "$@" & started+=($!); }
fail() { echo "xrdp: $*"; failed=1; }
failed=0

# This namespace's own loopback, /etc, /run, /tmp and logs; the copy of
# /etc in its /run, so that it goes with the namespace however the test ends.
ip link set lo up
for folder in /run /tmp /var/log; do
  mount -t tmpfs tmpfs "$folder"
done
private_etc /run/etc
chmod 1777 /tmp
mkdir -p /run/xrdp/sockdir "$dir/home"
chmod 1777 /run/xrdp/sockdir
: >/run/utmp
for user in rdpuser1 rdpuser2 rdpuser3 rdpuser4; do
  useradd -m -d "$dir/home/$user" -s /bin/sh "$user"
  echo "$user:Secret-$user" | chpasswd
done

# xrdp on 127.0.0.1 alone, straight into an Xvnc session; the session's
# program a process that waits, so that it stays.
sed -i -e 's|^port=3389$|port=tcp://127.0.0.1:3389|' -e 's|^autorun=$|autorun=Xvnc|' \
  /etc/xrdp/xrdp.ini
sed -i -e 's|^EnableSyslog=true|EnableSyslog=false|' /etc/xrdp/sesman.ini
printf '#!/bin/sh\nexec sleep 86400\n' >/etc/xrdp/startwm.sh
start xrdp-sesman --nodaemon
start xrdp --nodaemon
start Xvfb :50 -nolisten tcp
for _ in $(seq 200); do
  (exec 3<>/dev/tcp/127.0.0.1/3389) 2>/dev/null && [ -e /tmp/.X11-unix/X50 ] && break
  sleep 0.05
done
chgrp adm /var/log/xrdp.log /var/log/xrdp-sesman.log
chmod 640 /var/log/xrdp.log /var/log/xrdp-sesman.log

# A test host on this namespace's 127.0.0.2: its sshd, reached as root and
# as rdpuser3, who cannot read the logs, through QUARROW_SSH_COMMAND.
mkdir -p /run/sshd "$dir/ssh"
ssh-keygen -q -t ed25519 -N '' -f "$dir/ssh/host-key"
ssh-keygen -q -t ed25519 -N '' -f "$dir/ssh/client-key"
cp "$dir/ssh/client-key.pub" "$dir/ssh/authorized_keys"
chmod 644 "$dir/ssh/authorized_keys"
printf '%s\n' "ListenAddress 127.0.0.2:2222" "HostKey $dir/ssh/host-key" "PidFile none" \
  "PermitRootLogin prohibit-password" "AuthorizedKeysFile $dir/ssh/authorized_keys" \
  "StrictModes no" "PasswordAuthentication no" "KbdInteractiveAuthentication no" "UsePAM no" \
  >"$dir/ssh/sshd_config"
start /usr/sbin/sshd -D -e -f "$dir/ssh/sshd_config" 2>/dev/null
echo "xrdp-host $(cut -d' ' -f1,2 "$dir/ssh/host-key.pub")" >"$dir/ssh/known_hosts"
for user in root rdpuser3; do
  install -m 600 -o "$user" "$dir/ssh/client-key" "$dir/ssh/key-$user"
  printf '%s\n' "Host xrdp-host" "  HostName 127.0.0.2" "  HostKeyAlias xrdp-host" "  Port 2222" \
    "  User $user" "  IdentityFile $dir/ssh/key-$user" "  IdentitiesOnly yes" \
    "  UserKnownHostsFile $dir/ssh/known_hosts" "  GlobalKnownHostsFile /dev/null" \
    "  StrictHostKeyChecking yes" "  LogLevel QUIET" >"$dir/ssh/config-$user"
done
chmod 755 "$dir/ssh"
for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.2/2222) 2>/dev/null && break; sleep 0.05; done

# client NAME USER [xfreerdp option]...: a client, its pid in $client.
client() {
  local name=$1 user=$2
  shift 2
  DISPLAY=:50 xfreerdp /v:127.0.0.1:3389 /u:"$user" /p:"Secret-$user" /cert:ignore \
    /size:1024x768 /bpp:24 /client-hostname:"$name" "$@" >"$dir/client-$name.log" 2>&1 &
  client=$!
  started+=("$client")
}

# until_shown USER STATE PROGRAM: until quarrow as root shows the user's
# xrdp session in that state with its program (a bound that only a hang
# reaches).
until_shown() {
  for _ in $(seq 300); do
    [ -n "$("$quarrow" --json '*' 2>/dev/null | jq -c --arg user "$1" --arg state "$2" \
      --arg program "$3" 'select(.user == $user and .state == $state and
        .initial_program == $program and (.station | startswith("xrdp:")))')" ] && return 0
    sleep 0.1
  done
  fail "the session of $1 never came to $2 with $3"
  return 1
}

# The session of USER as quarrow shows it in JSON, as root.
json_of() { "$quarrow" --json '*' 2>/dev/null | jq -c --arg user "$1" 'select(.user == $user)'; }

client HELPDESK-PC7 rdpuser1
first=$client
until_shown rdpuser1 active 'sleep 86400'
client FRONTDESK-2 rdpuser2 /shell:"sleep 86401"
until_shown rdpuser2 active 'sleep 86401'

block() {  # id user station client address program
  printf 'TS Session ID: %s\nTS Client Username Name: %s\nTS WinStation Name: %s\n' "$1" "$2" "$3"
  printf 'TS Client Name: %s\nTS Client IP: %s\nTS Application Name: NONE\nTS Initial Program: %s\n\n' \
    "$4" "$5" "$6"
}
all_on() { printf '\nProcess ALL Sessions on %s server... \n\n' "$1"; }
# same NAME: the output of the case NAME is as expected.
same() {
  if ! diff "$dir/$1.expected" "$dir/$1.out" >"$dir/$1.diff"; then
    fail "$1: the output differs from what was expected:"
    cat "$dir/$1.diff" "$dir/$1.err"
  fi
}
# over USER NAME ARGUMENT...: quarrow's output in NAME.out, asking the test
# host over ssh as USER.
over() {
  local user=$1 name=$2
  shift 2
  QUARROW_DEBUG=1 QUARROW_SSH_COMMAND="ssh -F $dir/ssh/config-$user" "$quarrow" "$@" /SERVER:xrdp-host \
    >"$dir/$name.out" 2>"$dir/$name.err" || true
}
# run NAME [setpriv option]... -- ARGUMENT...: quarrow's output in NAME.out.
run() {
  local name=$1
  shift
  local through=()
  while [ "$1" != -- ]; do through+=("$1"); shift; done
  shift
  if [ ${#through[@]} -gt 0 ]; then
    setpriv "${through[@]}" "$quarrow" "$@" >"$dir/$name.out" 2>"$dir/$name.err" || true
  else
    "$quarrow" "$@" >"$dir/$name.out" 2>"$dir/$name.err" || true
  fi
}

# As root: the live connections' peers, the names from xrdp's log.
run root -- '*'
{
  all_on current
  block 65523 rdpuser2 xrdp:11 FRONTDESK-2 127.0.0.1 'sleep 86401'
  block 65524 rdpuser1 xrdp:10 HELPDESK-PC7 127.0.0.1 'sleep 86400'
} >"$dir/root.expected"
same root
run one-user -- rdpuser1
block 65524 rdpuser1 xrdp:10 HELPDESK-PC7 127.0.0.1 'sleep 86400' >"$dir/one-user.expected"
same one-user
# values NAME: the JSON output of run NAME as the values that compare, a
# line each.
values() {
  jq -c '[.id, .user, .station, .console, .client_name, .client_address, .initial_program,
          .state, (.logon_time != null), .idle_seconds]' "$dir/$1.out" >"$dir/$1.values"
  mv "$dir/$1.values" "$dir/$1.out"
}
run root-json -- --json '*'
values root-json
printf '%s\n' \
  '[65523,"rdpuser2","xrdp:11",false,"FRONTDESK-2","127.0.0.1","sleep 86401","active",true,null]' \
  '[65524,"rdpuser1","xrdp:10",false,"HELPDESK-PC7","127.0.0.1","sleep 86400","active",true,null]' \
  >"$dir/root-json.expected"
same root-json

# The same over ssh, as root and as a user who cannot read the logs.
over root ssh-root '*'
{ all_on xrdp-host; tail -n +4 "$dir/root.expected"; } >"$dir/ssh-root.expected"
same ssh-root
over root ssh-json --json '*'
values ssh-json
cp "$dir/root-json.expected" "$dir/ssh-json.expected"
same ssh-json

# A user who cannot read the logs, nor xrdp's sockets: the sessions, their
# users, programs and states, but no client.
uid3=$(id -u rdpuser3)
run no-logs --reuid="$uid3" --regid="$uid3" --clear-groups -- '*'
{
  all_on current
  block 65523 rdpuser2 xrdp:11 '' '(null)' 'sleep 86401'
  block 65524 rdpuser1 xrdp:10 '' '(null)' 'sleep 86400'
} >"$dir/no-logs.expected"
same no-logs
over rdpuser3 ssh-no-logs '*'
{ all_on xrdp-host; tail -n +4 "$dir/no-logs.expected"; } >"$dir/ssh-no-logs.expected"
same ssh-no-logs
# In the adm group the logs alone tell the client.
run adm --reuid="$uid3" --regid="$uid3" --groups=adm -- '*'
cp "$dir/root.expected" "$dir/adm.expected"
same adm

# A disconnect: the session stays, disconnected, with its last client; a
# reconnect from another client name serves it again.
kill "$first"
until_shown rdpuser1 disconnected 'sleep 86400'
[ "$(json_of rdpuser1 | jq -r .client_name)" = HELPDESK-PC7 ] ||
  fail "the disconnected session lost its client name: $(json_of rdpuser1)"
over root ssh-disconnected --json rdpuser1
[ "$(jq -r '[.station, .state, .client_name] | @tsv' "$dir/ssh-disconnected.out")" = \
  "$(printf 'xrdp:10\tdisconnected\tHELPDESK-PC7')" ] ||
  fail "over ssh the disconnected session is not: $(cat "$dir/ssh-disconnected.out")"
client RECEPTION-3 rdpuser1
until_shown rdpuser1 active 'sleep 86400'
[ "$(json_of rdpuser1 | jq -r '[.id, .client_name] | @tsv')" = "$(printf '65524\tRECEPTION-3')" ] ||
  fail "the reconnected session is not of its new client: $(json_of rdpuser1)"
over root ssh-reconnected --json rdpuser1
[ "$(jq -r '[.station, .state, .client_name] | @tsv' "$dir/ssh-reconnected.out")" = \
  "$(printf 'xrdp:10\tactive\tRECEPTION-3')" ] ||
  fail "over ssh the reconnected session is not: $(cat "$dir/ssh-reconnected.out")"

# Two clients at once: their lines in xrdp's log may interleave, and a name
# that cannot be tied to its connection for sure is left empty, never
# another's.
client WORKSTATION-A rdpuser3
client WORKSTATION-B rdpuser4 /shell:"sleep 86402"
for _ in $(seq 300); do
  [ "$("$quarrow" --json '*' 2>/dev/null | jq -r 'select(.user == "rdpuser3" or .user == "rdpuser4") | select(.initial_program != null and .initial_program != "") | .station' | wc -l)" = 2 ] && break
  sleep 0.1
done
"$quarrow" --json '*' 2>/dev/null | jq -c 'select(.user == "rdpuser3" or .user == "rdpuser4")' \
  >"$dir/two.out" || true
[ "$(jq -s length "$dir/two.out")" = 2 ] || fail "the two sessions at once are not shown: $(cat "$dir/two.out")"
while read -r line; do
  program=$(jq -r .initial_program <<<"$line")
  name=$(jq -r '.client_name // ""' <<<"$line")
  case "$program:$name" in
  "sleep 86400:WORKSTATION-A" | "sleep 86400:" | "sleep 86402:WORKSTATION-B" | "sleep 86402:") ;;
  *) fail "a client name not of its own connection: $line" ;;
  esac
done <"$dir/two.out"

matched=$(jq -r 'select(.client_name != "") | .client_name' "$dir/two.out" | wc -l)
echo "xrdp: of the two clients at once, $matched named for sure"
[ "$failed" = 0 ] || { tail -40 /var/log/xrdp.log /var/log/xrdp-sesman.log; ps -ef --forest; }
exit "$failed"
