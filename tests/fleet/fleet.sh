#!/usr/bin/env bash
# quarrow across a fleet of Linux servers on this machine, reached over real
# OpenSSH. Each test host is its own sshd on its own loopback address, in its
# own UTS and mount namespaces, with its own host name and its own login
# records over the default path; keys and known hosts are made here, and the
# client's configuration is given through QUARROW_SSH_COMMAND. The client
# itself runs in namespaces of its own, named "client", with no records file.
# Output is compared byte for byte, JSON through jq. Skipped (77) without
# root, sshd, dnsmasq, nc, perl, setpriv, unshare or jq. Everything started
# is stopped by process id.
#   fleet.sh QUARROW WRITE_RECORDS NAME_SERVER HOLD_TERMINAL
set -euo pipefail
quarrow=$1
write_records=$2
name_server=$3
hold_terminal=$4

skip() { echo "fleet: skipped, $1"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root"
for tool in /usr/sbin/sshd ssh ssh-keygen dnsmasq nc perl setpriv unshare jq; do
  command -v "$tool" >/dev/null || skip "needs $tool"
done
unshare --uts --mount --propagation private true 2>/dev/null || skip "no private namespaces"
# Before Linux 5.8 a /proc mounted with hidepid changes every /proc.
IFS=. read -r major minor _ <<<"$(uname -r)"
[ "$major" -gt 5 ] || { [ "$major" = 5 ] && [ "${minor%%[!0-9]*}" -ge 8 ]; } ||
  skip "needs Linux 5.8 or later"

. "$(dirname "$0")/hosts.sh"
# The hosts' loopback addresses, 127.A.B.2 and up, chosen by this run's pid so
# that runs side by side (two builds' tests) do not meet.
net=127.$((100 + $$ / 250 % 100)).$(($$ % 250))

# The processes that the hosts' records name, each leading a session of its
# own, so that its command line is the session's initial program.
start setsid sleep 3001; jsmith_a=${started[-1]}
start setsid sleep 3002; jsmith_b=${started[-1]}
start setsid sleep 3003; others=${started[-1]}
# One that leads no session, and one of the user that the hidepid host's
# sessions run as.
start sleep 3006; no_leader=${started[-1]}
start setpriv --reuid=4242 --regid=4242 --clear-groups setsid sleep 3007; fleet_user=${started[-1]}
# The leader of a session on a real terminal numbered above 255.
start "$hold_terminal" sleep 3008 >"$dir/high-line"
for _ in $(seq 200); do [ -s "$dir/high-line" ] && break; sleep 0.05; done
high_line=$(cat "$dir/high-line")

ssh-keygen -q -t ed25519 -N '' -f "$dir/stranger-key"

# The hosts share this machine's /proc and /dev, so their records name
# terminals numbered past the most that the kernel makes (kernel.pty.max,
# 4096 at most by default), which no real session here can have, however
# many terminals are open (a benchmark's thousands).
mkdir -p "$dir"/srv-{a,b,c,d,e,f,g}
"$write_records" "$dir/srv-a/records" root tty1 "" "$others" jsmith pts/1041901 10.1.2.3 "$jsmith_a"
"$write_records" "$dir/srv-b/records" ann pts/1041903 pc7.corp.example "$others" \
  jsmith pts/1041902 pc9.corp.example "$jsmith_b"
"$write_records" "$dir/srv-c/records" ann pts/1041900 "" "$others"
for name in srv-d srv-e srv-f srv-g; do
  "$write_records" "$dir/$name/records" jsmith pts/1041905 "" "$others"
done
# An aarch64 server: 400-byte records, and a kernel and a uname that say so.
mkdir -p "$dir"/srv-{m,n,p,q} "$dir/srv-m/bin" "$dir/srv-l/bin"
"$write_records" --machine aarch64 "$dir/srv-m/records" root tty1 "" "$others" \
  jsmith pts/1041911 pc1.corp.example=10.20.30.1 "$jsmith_a" \
  ann pts/1041912 pc2.corp.example=10.20.30.2 "$jsmith_b" \
  bob pts/1041913 10.20.30.3=10.20.30.3 "$others"
printf '#!/bin/sh
[ "$*" = -m ] && exec echo aarch64
exec /bin/uname "$@"
' \
  >"$dir/srv-m/bin/uname"
chmod +x "$dir/srv-m/bin/uname"
echo aarch64 >"$dir/srv-m/machine"
# A recorded process that leads no session, recorded after it began; and a
# record of a session killed ten minutes before that process took its pid
# over, which is dead though its pid lives.
now=$(date +%s)
"$write_records" "$dir/srv-n/records" jsmith pts/1041906 "" "$no_leader@$now" \
  ghost pts/1041909 10.6.6.6 "$no_leader@$((now - 600))"
# /proc with hidepid=2, reached as a user who sees only its own processes.
"$write_records" "$dir/srv-p/records" jsmith pts/1041907 "" "$jsmith_a" ann pts/1041908 "" "$fleet_user"
echo hidepid=2 >"$dir/srv-p/proc-options"
{ cat /etc/passwd; echo "quarrow-fleet:x:4242:4242:fleet test:$dir:/bin/sh"; } >"$dir/srv-p/passwd"
# A machine whose layout of records is not known.
mkdir -p "$dir"/srv-{r,s,t} "$dir/srv-r/bin" "$dir/srv-t/bin"
"$write_records" "$dir/srv-r/records" jsmith pts/1041914 "" "$jsmith_a"
printf '#!/bin/sh
[ "$*" = -m ] && exec echo sparc64
exec /bin/uname "$@"
' >"$dir/srv-r/bin/uname"
chmod +x "$dir/srv-r/bin/uname"
echo sparc64 >"$dir/srv-r/machine"
# Records that the user reached as cannot read, and a logind whose list of
# sessions cannot be had.
"$write_records" "$dir/srv-s/records" jsmith pts/1041915 "" "$jsmith_a"
echo 600 >"$dir/srv-s/records-mode"
cp "$dir/srv-p/passwd" "$dir/srv-s/passwd"
printf '#!/bin/sh\necho "Failed to list sessions: Access denied" >&2\nexit 1\n' \
  >"$dir/srv-t/bin/loginctl"
chmod +x "$dir/srv-t/bin/loginctl"
# A leader on a terminal above 255, the line written both ways.
"$write_records" "$dir/srv-q/records" jsmith "$high_line" "" "$others" \
  ann "/dev/$high_line" "" "$others"

host srv-a $net.2
host srv-b $net.3
host srv-c $net.4
# Its known key is another one: host-key checking must refuse it.
host srv-d $net.5
sed -i "/^srv-d /d" "$dir/known_hosts"
echo "srv-d $(cut -d' ' -f1,2 "$dir/stranger-key.pub")" >>"$dir/known_hosts"
# A sh that answers garbage, one whose answer is cut short, one that never
# answers (the deadline).
host srv-e $net.6 "ForceCommand echo quarrow-snapshot-2; echo uname-m; echo zz"
host srv-f $net.7 'ForceCommand eval "$SSH_ORIGINAL_COMMAND" | head -c 300'
host srv-g $net.8 "ForceCommand sleep 600"
# No records file, but logind: its loginctl prints recorded answers, and its
# session files tell when each session began. jsmith's session is on the
# real terminal above 255, so that its idle time is known.
mkdir -p "$dir/srv-l/sessions"
cat >"$dir/srv-l/bin/loginctl" <<LOGINCTL
#!/bin/sh
case "\$1" in
list-sessions) printf '%s\n' '         5    0 root   seat0 tty1' '        c2 1000 jsmith       $high_line' ;;
show-session)
  # Each session named after "--", apart by an empty line, as loginctl
  # prints several.
  while [ "\$1" != -- ]; do shift; done
  shift
  for id; do
    [ "\$id" = "\$1" ] || echo
    case "\$id" in
    5) printf 'Id=5\nName=root\nClass=user\nTTY=tty1\nDisplay=\nSeat=seat0\nService=login\nRemote=no\nRemoteHost=\nLeader=$others\nState=active\n' ;;
    c2) printf 'Id=c2\nName=jsmith\nClass=user\nTTY=$high_line\nDisplay=\nSeat=\nService=sshd\nRemote=yes\nRemoteHost=10.9.8.7\nLeader=$jsmith_a\nState=online\n' ;;
    esac
  done ;;
esac
LOGINCTL
chmod +x "$dir/srv-l/bin/loginctl"
printf '# This is private data. Do not parse.\nUSER=root\nSTATE=active\nLEADER=%s\n' "$others" \
  >"$dir/srv-l/sessions/5"
printf '# This is private data. Do not parse.\nUSER=jsmith\nSTATE=online\nLEADER=%s\nREALTIME=1766391243123456\n' \
  "$jsmith_a" >"$dir/srv-l/sessions/c2"
host srv-l $net.11
host srv-m $net.12
host srv-n $net.13
host srv-p $net.14
host srv-q $net.15
host srv-r $net.16
host srv-s $net.17
host srv-t $net.18
# srv-h refuses connections (nothing listens); srv-i accepts them and is silent.
start nc -l -k $net.10 "$port" >/dev/null </dev/null

ssh_config "$dir/ssh_config" srv-a:$net.2 srv-b:$net.3 srv-c:$net.4 srv-d:$net.5 \
  srv-e:$net.6 srv-f:$net.7 srv-g:$net.8 srv-h:$net.9 srv-i:$net.10 srv-l:$net.11 \
  srv-m:$net.12 srv-n:$net.13 srv-p:$net.14:quarrow-fleet srv-q:$net.15 \
  srv-r:$net.16 srv-s:$net.17:quarrow-fleet srv-t:$net.18

# DNS-SD records of the domain fleet.test for srv-a to srv-c. dnsmasq
# answers records of one name in the reverse of the order they are given in,
# so they are given from srv-c down, and the answers list srv-a first.
dns=$net.77
dns_args=(--keep-in-foreground --no-resolv --no-hosts --bind-interfaces
  --listen-address=$dns --port=53 --pid-file= --user=root --log-facility=/dev/null)
for entry in c:4 b:3 a:2; do
  name=srv-${entry%%:*}
  dns_args+=(--ptr-record=_ssh._tcp.fleet.test,$name._ssh._tcp.fleet.test
    --srv-host=$name._ssh._tcp.fleet.test,$name.fleet.test,$port
    --txt-record=$name._ssh._tcp.fleet.test,
    --host-record=$name.fleet.test,$net.${entry#*:})
done
start dnsmasq "${dns_args[@]}"
printf 'nameserver %s\nsearch fleet.test\noptions timeout:1 attempts:1\n' "$dns" >"$dir/resolv.conf"
# A name server that never answers and one that answers SERVFAIL: either
# fails the listing, never passing for a domain without records.
for answer in silent:78 servfail:79; do
  start "$name_server" $net.${answer#*:} 53 ${answer%:*}
  printf 'nameserver %s\nsearch fleet.test\noptions timeout:1 attempts:1\n' $net.${answer#*:} \
    >"$dir/resolv-${answer%:*}.conf"
done

printf 'srv-a\nsrv-b\n\n# the rest\nsrv-c\nsrv-d\nsrv-e\nsrv-f\nsrv-g\nsrv-h\nsrv-i\nbad;touch %s/pwned\n-oProxyCommand=touch %s/pwned\nclient\n' \
  "$dir" "$dir" >"$dir/servers"

# Every sshd listens before the cases run.
wait_for "$net".{2..8} "$net".{11..18}

# run NAME SERVERS-FILE ARGUMENT...: quarrow as the client, its output in NAME
# and its exit status in NAME.status; started through the words of $through
# first, when it is set, and with the records file $records, when it is set.
through=()
run() {
  local name=$1 servers=$2 status=0
  shift 2
  SERVERS=$servers RECORDS=${records:-} PRIVATE_ETC=$private_etc_script \
    unshare --uts --mount --propagation private bash -c '
    hostname client
    mount -t tmpfs tmpfs /run
    [ -z "$RECORDS" ] || cp "$RECORDS" /run/utmp
    # Its resolver file, of whatever name, in a private copy of /etc.
    . "$PRIVATE_ETC"
    private_etc /run/etc && rm -f /run/etc/resolv.conf && cp "$1" /run/etc/resolv.conf || exit 1
    shift
    exec env -u QUARROW_SERVERS ${SERVERS:+QUARROW_SERVERS="$SERVERS"} \
      XDG_CONFIG_HOME=/nonexistent QUARROW_SSH_COMMAND="ssh -F '"$dir"'/ssh_config" "$@"' \
    run "${resolv:-$dir/resolv.conf}" "${through[@]}" "$quarrow" "$@" >"$dir/$name.out" 2>"$dir/$name.err" \
    || status=$?
  echo "$status" >"$dir/$name.status"
}

block() {  # id user line client address program
  printf 'TS Session ID: %s\nTS Client Username Name: %s\nTS WinStation Name: %s\n' "$1" "$2" "$3"
  printf 'TS Client Name: %s\nTS Client IP: %s\nTS Application Name: NONE\nTS Initial Program: %s\n\n' \
    "$4" "$5" "$6"
}
console() {
  printf 'TS Session ID: %s\nTS Client Username Name: %s\nTS WinStation Name: Console\n' "$1" "$2"
  printf 'Warning: The User is on the console of the selected server. There is no more information.\n\n'
}
processing() { printf '\nProcessing %s server... \n\n' "$1"; }
cannot() { printf '\n\n*** ERROR: cannot open server %s. ***\n\n' "$1"; }
# hint NAME: NAME's standard error holds the one line that a text report
# with a failure ends with, where QUARROW_DEBUG=1 is not set.
hint() { echo 'quarrow: QUARROW_DEBUG=1 says on standard error why it failed' >"$dir/$1.err.expected"; }
# source_line: the debug line that names the DNS-SD records as the source of
# the server list, which a debug run's standard error begins with.
source_line() { echo 'quarrow: server list: the DNS-SD records of _ssh._tcp.fleet.test'; }
not_found() { printf '*** Session ID %s not found. ***\n' "$1"; }

jsmith_on_a=$(block 1 jsmith pts/1041901 10.1.2.3 10.1.2.3 'sleep 3001'; echo x)
jsmith_on_a=${jsmith_on_a%x}
jsmith_on_b=$(block 1 jsmith pts/1041902 pc9.corp.example '(null)' 'sleep 3002'; echo x)
jsmith_on_b=${jsmith_on_b%x}
ann_on_b=$(block 0 ann pts/1041903 pc7.corp.example '(null)' 'sleep 3003'; echo x)
ann_on_b=${ann_on_b%x}
failing_tail() {
  for name in srv-d srv-e srv-f srv-g srv-h srv-i "bad;touch $dir/pwned" \
              "-oProxyCommand=touch $dir/pwned"; do
    cannot "$name"
  done
}

all_on() { printf '\nProcess ALL Sessions on %s server... \n\n' "$1"; }

run one-server "" '*' /SERVER:srv-b
{ all_on srv-b; printf '%s%s' "$ann_on_b" "$jsmith_on_b"; } >"$dir/one-server.expected"

run one-user "" jsmith /SERVER:srv-b
printf '%s' "$jsmith_on_b" >"$dir/one-user.expected"

# Started with SIGCHLD ignored, as some service managers and script languages
# start programs: ssh is still waited for.
through=(perl -e '$SIG{CHLD} = "IGNORE"; exec @ARGV or die "exec: $!"')
run sigchld-ignored "" jsmith /SERVER:srv-b
through=()
cp "$dir/one-user.expected" "$dir/sigchld-ignored.expected"

# The two walks meet the host that never answers; they wait out its
# deadline side by side.
run walk "$dir/servers" jsmith '/SERVER:*' &
walk=$!
run prefix "$dir/servers" '*' '/SERVER:srv*' &
prefix=$!
wait "$walk" "$prefix"
{
  processing srv-a; printf '%s' "$jsmith_on_a"
  processing srv-b; printf '%s' "$jsmith_on_b"
  processing srv-c; not_found jsmith
  failing_tail
  processing client; not_found jsmith
} >"$dir/walk.expected"
hint walk

{
  printf '\nProcess ALL Sessions on srv* server... \n\n'
  processing srv-a; console 0 root; printf '%s' "$jsmith_on_a"
  processing srv-b; printf '%s%s' "$ann_on_b" "$jsmith_on_b"
  processing srv-c; block 0 ann pts/1041900 '' '(null)' 'sleep 3003'
  for name in srv-d srv-e srv-f srv-g srv-h srv-i; do cannot "$name"; done
} >"$dir/prefix.expected"
hint prefix

run dns-sd "" jsmith '/SERVER:*'
{
  processing srv-a; printf '%s' "$jsmith_on_a"
  processing srv-b; printf '%s' "$jsmith_on_b"
  processing srv-c; not_found jsmith
} >"$dir/dns-sd.expected"

# A name server that does not answer, or answers SERVFAIL, stops a walk,
# which needs the list; this computer needs none, and one named server is
# opened by its name without it.
for answer in silent servfail; do
  resolv=$dir/resolv-$answer.conf run dns-$answer "" jsmith '/SERVER:*'
  printf '\n\n*** Could not locate Domain as specified. Search failed. ***\n' \
    >"$dir/dns-$answer.expected"
  hint dns-$answer
  resolv=$dir/resolv-$answer.conf run dns-$answer-here "" '*'
  all_on current >"$dir/dns-$answer-here.expected"
done
resolv=$dir/resolv-silent.conf run dns-silent-named "" '*' /SERVER:srv-b
cp "$dir/one-server.expected" "$dir/dns-silent-named.expected"

run logind "" '*' /SERVER:srv-l
{
  all_on srv-l
  console 5 root
  block 32770 jsmith "$high_line" 10.9.8.7 10.9.8.7 'sleep 3001'
} >"$dir/logind.expected"
# In JSON, each session's state and logon time as the server keeps them,
# and the idle time of the terminal that it has.
run json-logind "" --json '*' /SERVER:srv-l
printf '%s\n' '["srv-l",5,"active",null]' '["srv-l",32770,"disconnected","2025-12-22T08:14:03Z","number"]' \
  >"$dir/json-logind.expected"

run aarch64 "" '*' /SERVER:srv-m
{
  all_on srv-m
  console 0 root
  block 1 jsmith pts/1041911 pc1.corp.example 10.20.30.1 'sleep 3001'
  block 2 ann pts/1041912 pc2.corp.example 10.20.30.2 'sleep 3002'
  block 3 bob pts/1041913 10.20.30.3 10.20.30.3 'sleep 3003'
} >"$dir/aarch64.expected"

# The same records and processes give the same answer here and over ssh.
records=$dir/srv-n/records run no-leader-here "" '*'
no_leader_block=$(block 0 jsmith pts/1041906 '' '(null)' 'sleep 3006'; echo x)
{ all_on current; printf '%s' "${no_leader_block%x}"; } >"$dir/no-leader-here.expected"
run no-leader "" '*' /SERVER:srv-n
{ all_on srv-n; printf '%s' "${no_leader_block%x}"; } >"$dir/no-leader.expected"

# Root's processes are hidden: alive, but without a command line to show.
through=(env QUARROW_DEBUG=1)
run hidepid "" '*' /SERVER:srv-p
through=()
source_line >"$dir/hidepid.err.expected"
{
  all_on srv-p
  block 0 jsmith pts/1041907 '' '(null)' NONE
  block 1 ann pts/1041908 '' '(null)' 'sleep 3007'
} >"$dir/hidepid.expected"

run high-terminal "" '*' /SERVER:srv-q
{
  all_on srv-q
  block 0 jsmith "$high_line" '' '(null)' 'sleep 3008'
  block 1 ann "/dev/$high_line" '' '(null)' 'sleep 3008'
} >"$dir/high-terminal.expected"

# JSON Lines of a walk, and of a host whose terminal is there, so that its
# sessions' idle time is known from the host's clock and the terminal's last
# use.
printf 'srv-a\nsrv-b\nsrv-c\n' >"$dir/servers-abc"
run json-walk "$dir/servers-abc" --json '*' '/SERVER:*'
cat >"$dir/json-walk.expected" <<'SESSIONS'
["srv-a",0,"root","active","number"]
["srv-a",1,"jsmith","active","null"]
["srv-b",0,"ann","active","null"]
["srv-b",1,"jsmith","active","null"]
["srv-c",0,"ann","active","null"]
SESSIONS
run json-high "" --json '*' /SERVER:srv-q
printf '%s\n' '["srv-q",0,"jsmith","active","number"]' '["srv-q",1,"ann","active","number"]' \
  >"$dir/json-high.expected"

# Each says why on standard error when asked to.
through=(env QUARROW_DEBUG=1)
run unknown-machine "" '*' /SERVER:srv-r
run records-unreadable "" '*' /SERVER:srv-s
run logind-unreadable "" '*' /SERVER:srv-t
through=()
{ all_on srv-r; cannot srv-r; } >"$dir/unknown-machine.expected"
{
  source_line
  printf 'quarrow: srv-r: its login records are of machine "sparc64", whose layout of them is not known\n'
} >"$dir/unknown-machine.err.expected"
for name in srv-s:records-unreadable srv-t:logind-unreadable; do
  { all_on "${name%%:*}"; printf '*** Could not Enumerate Sessions ***\n'; } >"$dir/${name#*:}.expected"
  { source_line; printf 'quarrow: %s: its sessions are kept there but cannot be read\n' "${name%%:*}"; } \
    >"$dir/${name#*:}.err.expected"
done

# Shared connections (QUARROW_SSH_PERSIST): a walk over srv-a to srv-c and
# one server, unshared, then shared cold (the walk that starts the masters,
# under a deadline of 10 s) and warm: the same bytes each time. The cold walk
# waits for none of the masters, which live on after it (60 s): it ends
# within 5 s of the unshared one, a bound that only such a wait breaks, not
# a loaded machine (the times are in bench/README.md); the warm walk reuses
# them.
# control COMMAND HOST: ssh's control command for HOST's shared connection,
# run as the client is (its host name is in the socket's name).
runtime=$dir/runtime
control() {
  unshare --uts bash -c 'hostname client; exec ssh -F "$1" -oControlPath="$2/quarrow/%C" -O "$3" "$4"' \
    control "$dir/ssh_config" "$runtime" "$1" "$2"
}
elapsed() { echo $((($(date +%s%N) - $1) / 1000000)); }  # milliseconds since $1
mkdir -m 700 "$runtime"
began=$(date +%s%N)
run share-none "$dir/servers-abc" '*' '/SERVER:*'
unshared_ms=$(elapsed "$began")
run share-one-none "" '*' /SERVER:srv-b
# The cold walk with ssh's debug lines asked for too (-v, QUARROW_DEBUG=1)
# and quarrow's standard error read to its end through a pipe: a master that
# kept it would hold the walk up until the deadline.
through=(timeout 10 sh -c '{ "$@" 2>&1 1>&3 3>&- | cat >&2; } 3>&1' pipe
  env QUARROW_SSH_PERSIST=60 XDG_RUNTIME_DIR="$runtime" QUARROW_DEBUG=1
  QUARROW_SSH_COMMAND="ssh -v -F $dir/ssh_config")
began=$(date +%s%N)
run share-cold "$dir/servers-abc" '*' '/SERVER:*'
cold_ms=$(elapsed "$began")
grep -q 'debug1:' "$dir/share-cold.err" ||
  { echo "fleet: share-cold: ssh's debug lines did not come through"; status_early=1; }
through=(env QUARROW_SSH_PERSIST=60 XDG_RUNTIME_DIR="$runtime")
# master NAME: the process number of the master of NAME's shared connection,
# which the cleanup stops; nothing where there is none.
master() {
  local checked
  checked=$(control check "$1" 2>&1) || return 0
  sed -n 's/^Master running (pid=\([0-9]*\)).*/\1/p' <<<"$checked"
}
masters=()
for name in srv-a srv-b srv-c; do
  masters+=("$(master "$name")")
  if [ -z "${masters[-1]}" ]; then
    echo "fleet: share-cold: no shared connection to $name lives on"
    status_early=1
  else
    started+=("${masters[-1]}")
    # It holds no stream of quarrow's: no pipe, and /dev/null for its own.
    held=$(for fd in /proc/"${masters[-1]}"/fd/*; do readlink "$fd"; done | grep '^pipe:' || true)
    standard=$(readlink /proc/"${masters[-1]}"/fd/{0,1,2} | sort -u)
    if [ -n "$held" ] || [ "$standard" != /dev/null ]; then
      echo "fleet: share-cold: $name's master holds $held $standard"
      status_early=1
    fi
  fi
done
began=$(date +%s%N)
run share-warm "$dir/servers-abc" '*' '/SERVER:*'
warm_ms=$(elapsed "$began")
run share-one-warm "" '*' /SERVER:srv-b
through=()
# The warm walks used the masters that the cold one started.
i=0
for name in srv-a srv-b srv-c; do
  if [ "$(master "$name")" != "${masters[$i]}" ]; then
    echo "fleet: share-warm: $name's master is not the one the cold walk started"
    status_early=1
  fi
  i=$((i + 1))
done
echo "fleet: the walk of srv-a to srv-c unshared $unshared_ms ms, shared cold $cold_ms ms, warm $warm_ms ms"
for name in srv-a srv-b srv-c; do control exit "$name" >/dev/null 2>&1 || true; done
cp "$dir/share-none.out" "$dir/share-none.expected"
cp "$dir/share-none.out" "$dir/share-cold.expected"
cp "$dir/share-cold.err" "$dir/share-cold.err.expected"  # ssh's own debug lines
cp "$dir/share-none.out" "$dir/share-warm.expected"
cp "$dir/share-one-none.out" "$dir/share-one-none.expected"
cp "$dir/share-one-none.out" "$dir/share-one-warm.expected"
if [ "$cold_ms" -gt $((unshared_ms + 5000)) ]; then
  echo "fleet: share-cold: the first shared walk took $cold_ms ms, the unshared one $unshared_ms ms"
  status_early=1
fi
# A setting that is no number of seconds: one line on standard error, with
# or without QUARROW_DEBUG, and the walk unshared.
through=(env QUARROW_SSH_PERSIST=10m XDG_RUNTIME_DIR="$runtime")
run share-bad-setting "" '*' /SERVER:srv-b
through=()
cp "$dir/share-one-none.out" "$dir/share-bad-setting.expected"
echo 'quarrow: QUARROW_SSH_PERSIST=10m is not a whole number of seconds from 0 to 86400; ssh connections are not shared' \
  >"$dir/share-bad-setting.err.expected"
# Refused where the sockets' folder is open to others or another user's:
# the walk goes on unshared, says why, and leaves no socket there.
for refusal in open:"is open to other users" other:"belongs to another user"; do
  case=${refusal%%:*}
  mkdir -p "$dir/runtime-$case/quarrow"
  chmod 700 "$dir/runtime-$case" "$dir/runtime-$case/quarrow"
  if [ "$case" = open ]; then chmod 777 "$dir/runtime-$case/quarrow"; else chown 4242 "$dir/runtime-$case/quarrow"; fi
  through=(env QUARROW_DEBUG=1 QUARROW_SSH_PERSIST=60 XDG_RUNTIME_DIR="$dir/runtime-$case")
  run "share-refused-$case" "" '*' /SERVER:srv-b
  through=()
  cp "$dir/share-one-none.out" "$dir/share-refused-$case.expected"
  { source_line; printf 'quarrow: %s %s; ssh connections are not shared\n' "$dir/runtime-$case/quarrow" \
    "${refusal#*:}"; } >"$dir/share-refused-$case.err.expected"
  if [ -n "$(ls -A "$dir/runtime-$case/quarrow")" ]; then
    echo "fleet: share-refused-$case: the refused folder holds $(ls -A "$dir/runtime-$case/quarrow")"
    status_early=1
  fi
done

# Why a server does not open, with QUARROW_DEBUG=1, one server at a time so
# that the lines come in the list's order: the servers file's lines that
# ssh will refuse, with their numbers; ssh's own last error line for a
# server that refuses the connection, one whose host key has changed and one
# that accepts and then says nothing (given up after QUARROW_CONNECT_TIMEOUT
# seconds, not ssh's ten); the names refused by the name rule. ssh's own
# lines come through too, and only quarrow's are compared.
printf 'srv-h\nsrv-d\nsrv-i\nuser@srv-a\nsrv-b # second\nsrv-a:2299\n' >"$dir/why-servers"
through=(env QUARROW_DEBUG=1 QUARROW_FAN_OUT=1 QUARROW_CONNECT_TIMEOUT=2
  QUARROW_SSH_COMMAND="ssh -F $dir/ssh_config -oLogLevel=ERROR")
began=$(date +%s%N)
run why-not-open "$dir/why-servers" jsmith '/SERVER:*'
why_ms=$(elapsed "$began")
through=()
{ for name in srv-h srv-d srv-i user@srv-a "srv-b # second" srv-a:2299; do cannot "$name"; done; } \
  >"$dir/why-not-open.expected"
grep '^quarrow: ' "$dir/why-not-open.err" >"$dir/why-not-open.said" || true
cp "$dir/why-not-open.err" "$dir/why-not-open.err.expected"  # ssh's own lines, not compared
config="a user or a port goes in the user's ssh_config (~/.ssh/config, or the -F of QUARROW_SSH_COMMAND), as"
blank='holds a blank: a server'"'"'s line holds its name alone, and a comment is a line of its own beginning with #'
{
  printf 'quarrow: server list: the servers file %s\n' "$dir/why-servers"
  printf 'quarrow: %s, line 4: "user@srv-a" is no host name: %s "Host srv-a" with "User user"\n' \
    "$dir/why-servers" "$config"
  printf 'quarrow: %s, line 5: "srv-b # second" %s\n' "$dir/why-servers" "$blank"
  printf 'quarrow: %s, line 6: "srv-a:2299" is no host name: %s "Host srv-a" with "Port 2299"\n' \
    "$dir/why-servers" "$config"
  printf 'quarrow: srv-h: ssh: connect to host %s port %s: Connection refused\n' "$net.9" "$port"
  printf 'quarrow: srv-d: Host key verification failed.\n'
  printf 'quarrow: srv-i: Connection timed out during banner exchange\n'
  printf 'quarrow: the server "user@srv-a" is no host name: %s "Host srv-a" with "User user"; it is not given to ssh\n' \
    "$config"
  printf 'quarrow: the server "srv-b # second" %s; it is not given to ssh\n' "$blank"
  printf 'quarrow: the server "srv-a:2299" is no host name: %s "Host srv-a" with "Port 2299"; it is not given to ssh\n' \
    "$config"
} >"$dir/why-not-open.said.expected"
if ! cmp -s "$dir/why-not-open.said.expected" "$dir/why-not-open.said"; then
  echo "fleet: why-not-open: quarrow's debug lines differ from what was expected:"
  diff "$dir/why-not-open.said.expected" "$dir/why-not-open.said" || true
  status_early=1
fi
# The silent host costs the connect timeout (2 s), not ssh's 10 s.
if [ "$why_ms" -gt 6000 ]; then
  echo "fleet: why-not-open: the walk took $why_ms ms, past a connect timeout of 2 s"
  status_early=1
fi

run hostile-name "" '*' "/SERVER:bad;touch $dir/pwned"
{ all_on "bad;touch $dir/pwned"; cannot "bad;touch $dir/pwned"; } >"$dir/hostile-name.expected"
hint hostile-name

run leading-dash "" '*' "/SERVER:-oProxyCommand=touch $dir/pwned"
{
  all_on "-oProxyCommand=touch $dir/pwned"
  cannot "-oProxyCommand=touch $dir/pwned"
} >"$dir/leading-dash.expected"
hint leading-dash

status=${status_early:-0}
# Every case, with its exit status: 3 where a failure was printed; 0 where
# every server answered.
cases=(one-server:0 one-user:0 sigchld-ignored:0 walk:3 prefix:3 dns-sd:0 dns-silent:3
       dns-servfail:3 dns-silent-here:0 dns-servfail-here:0 dns-silent-named:0 logind:0
       aarch64:0 no-leader-here:0 no-leader:0 hidepid:0
       high-terminal:0 json-walk:0 json-high:0 json-logind:0 unknown-machine:3 records-unreadable:3
       logind-unreadable:3 share-none:0 share-one-none:0 share-cold:0 share-warm:0
       share-one-warm:0 share-bad-setting:0 share-refused-open:0 share-refused-other:0
       why-not-open:3
       hostile-name:3
       leading-dash:3)
for expected in "${cases[@]}"; do
  name=${expected%:*}
  if [ "$(cat "$dir/$name.status")" != "${expected#*:}" ]; then
    echo "fleet: $name: exit status $(cat "$dir/$name.status"), not ${expected#*:}"
    status=1
  fi
done
# Each JSON line parses; the sessions as [server, id, user, state, the type
# of their idle time].
for name in json-walk json-high json-logind; do
  if ! jq -e . "$dir/$name.out" >/dev/null; then
    echo "fleet: $name: the JSON lines do not parse:"
    cat "$dir/$name.out"
    status=1
  fi
  if [ "$name" = json-logind ]; then
    # The console's terminal is this machine's own tty1, whose use is not the
    # test's to know.
    jq -c '[.server, .id, .state, .logon_time] + (if .console then [] else [.idle_seconds | type] end)' \
      "$dir/$name.out" >"$dir/$name.sessions" || true
  else
    jq -c '[.server, .id, .user, .state, (.idle_seconds | type)]' "$dir/$name.out" \
      >"$dir/$name.sessions" || true
  fi
  mv "$dir/$name.sessions" "$dir/$name.out"
done
for expected in "${cases[@]}"; do
  name=${expected%:*}
  if ! cmp -s "$dir/$name.expected" "$dir/$name.out"; then
    echo "fleet: $name: the output differs from what was expected:"
    diff "$dir/$name.expected" "$dir/$name.out" || true
    status=1
  fi
  # Standard error is empty unless the case says what it holds.
  [ -e "$dir/$name.err.expected" ] || : >"$dir/$name.err.expected"
  if ! cmp -s "$dir/$name.err.expected" "$dir/$name.err"; then
    echo "fleet: $name: standard error differs from what was expected:"
    diff "$dir/$name.err.expected" "$dir/$name.err" || true
    status=1
  fi
done
if [ -e "$dir/pwned" ]; then
  echo "fleet: a server name was run as a command"
  status=1
fi
[ "$status" -ne 0 ] || echo "fleet: every case printed what was expected"
exit "$status"
