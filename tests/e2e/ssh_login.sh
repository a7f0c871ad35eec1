#!/usr/bin/env bash
# A real login through a real sshd on 127.0.0.1, then quarrow must show it:
# its line, its client address and its initial program. It all happens in
# namespaces of its own: a private mount namespace whose /run is a fresh tmpfs
# (the records file, sshd's folder and the work files) and whose /etc and
# /home are private copies, so that the throwaway user is added to no file of
# the live system; and a PID namespace, so that sshd and the client end with
# the test however it ends. Stopped midway, it leaves nothing behind. Needs
# root, unshare, openssh-server and jq; without them the test is skipped
# (exit 77).
set -u
quarrow=${1:?usage: ssh_login.sh PATH-TO-QUARROW}
user=quarrow-e2e
utmp=/var/run/utmp

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

if [ -z "${QUARROW_E2E_INSIDE:-}" ]; then
  [ "$(id -u)" = 0 ] || skip "needs root to start sshd and add a test user"
  command -v unshare >/dev/null &&
    unshare --mount --propagation private --pid --fork --kill-child --mount-proc true 2>/dev/null ||
    skip "no private mount and PID namespaces"
  QUARROW_E2E_INSIDE=1 exec unshare --mount --propagation private --pid --fork --kill-child \
    --mount-proc bash "$0" "$@"
fi

sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || skip "no sshd (Debian package openssh-server)"
for tool in ssh ssh-keygen useradd jq; do
  command -v "$tool" >/dev/null || skip "no $tool"
done

mount -t tmpfs -o mode=755 tmpfs /run || fail "cannot mount a tmpfs over /run"
# shellcheck source=tests/support/private_etc.sh
. "$(dirname "$0")/../support/private_etc.sh"
private_etc /run/etc || fail "cannot make /etc private"
mount -t tmpfs -o mode=755 tmpfs /home || fail "cannot mount a tmpfs over /home"
work=/run/quarrow-e2e
mkdir -m 755 "$work" /run/sshd
[ -e "$utmp" ] || install -m 664 /dev/null "$utmp" || fail "cannot create $utmp"

sshd_pid=
client_pid=
cleanup() {
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null
}
trap cleanup EXIT

useradd -m -s /bin/sh "$user" || fail "cannot add user $user"
# A locked password ("!") would refuse the key too; "*" only forbids passwords.
usermod -p '*' "$user"

ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" || fail "ssh-keygen"
ssh-keygen -q -t ed25519 -N '' -f "$work/user_key" || fail "ssh-keygen"
cp "$work/user_key.pub" "$work/authorized_keys"
chmod 644 "$work/authorized_keys"

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

port=
for attempt in 1 2 3 4 5 6 7 8; do
  candidate=$((20000 + RANDOM % 40000))
  listening "$candidate" && continue
  cat > "$work/sshd_config" <<CONFIG
Port $candidate
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin no
AllowUsers $user
PrintMotd no
PrintLastLog no
UseDNS no
CONFIG
  "$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
  sshd_pid=$!
  for _ in $(seq 50); do
    listening "$candidate" && { port=$candidate; break; }
    kill -0 "$sshd_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] && break
  kill "$sshd_pid" 2>/dev/null; wait "$sshd_pid" 2>/dev/null; sshd_pid=
done
[ -n "$port" ] || { cat "$work/sshd.log"; fail "sshd did not start"; }

# The login is recorded at this second or later.
started=$(date +%s)
ssh -tt -i "$work/user_key" -p "$port" -o BatchMode=yes -o StrictHostKeyChecking=no \
  -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR "$user@127.0.0.1" 'sleep 60' \
  </dev/null >"$work/ssh.log" 2>&1 &
client_pid=$!

# The block of the test user's session, once sshd has recorded it.
block=
for _ in $(seq 100); do
  block=$("$quarrow" "$user" | awk '/^TS Session ID:/{b=""} {b=b $0 "\n"} /^TS Initial Program:/{print b}')
  case "$block" in *"sleep 60"*) break ;; esac
  kill -0 "$client_pid" 2>/dev/null || { cat "$work/ssh.log" "$work/sshd.log"; fail "ssh ended early"; }
  sleep 0.1
done
echo "$block"
case "$block" in *"sleep 60"*) ;; *) cat "$work/sshd.log"; fail "quarrow $user does not show the session" ;; esac

expect_line() {
  grep -qE "$1" <<<"$block" || fail "the block lacks a line matching: $1"
}
expect_line "^TS Client Username Name: $user\$"
expect_line '^TS WinStation Name: pts/[0-9]+$'
expect_line '^TS Client Name: 127\.0\.0\.1$'
expect_line '^TS Client IP: 127\.0\.0\.1$'
expect_line '^TS Application Name: NONE$'
expect_line '^TS Initial Program: .*sleep 60$'

id=$(sed -n 's/^TS Session ID: //p' <<<"$block" | head -1)
all=$("$quarrow" '*')
grep -qF "$block" <<<"$all" || fail "quarrow * does not show the session"
by_number=$("$quarrow" "$id")
grep -qF "$block" <<<"$by_number" || fail "quarrow $id does not show the session"

# In JSON: the record's state, its login time, and the idle time of its
# terminal, whose last use is set here to 300 seconds ago.
station=$(sed -n 's/^TS WinStation Name: //p' <<<"$block" | head -1)
now=$(date +%s)
touch -a -d "@$((now - 300))" "/dev/$station" || fail "cannot set the access time of /dev/$station"
json=$("$quarrow" --json "$user")
jq -e . <<<"$json" >/dev/null || fail "the JSON lines do not parse: $json"
session=$(jq -c --argjson id "$id" 'select(.type == "session" and .id == $id)' <<<"$json")
[ "$(jq -r .state <<<"$session")" = active ] || fail "the session is not active: $session"
logon=$(jq -r .logon_time <<<"$session")
[[ "$logon" > "$(date -u -d "@$started" +%FT%TZ)" || "$logon" = "$(date -u -d "@$started" +%FT%TZ)" ]] &&
  [[ ! "$logon" > "$(date -u +%FT%TZ)" ]] || fail "logon time $logon is not that of the login"
idle=$(jq -r .idle_seconds <<<"$session")
[ "$idle" -ge 300 ] 2>/dev/null && [ "$idle" -le $((300 + $(date +%s) - now)) ] ||
  fail "idle for $idle seconds, not 300 or a little more: $session"
[ "$(jq -r '.failed | length' <<<"$session")" = 0 ] || fail "queries failed: $session"

echo "ssh login shown by quarrow $user, quarrow * and quarrow $id, and in JSON"
