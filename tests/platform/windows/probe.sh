#!/usr/bin/env bash
# quarrow.exe under Wine probing its servers' SMB port (TCP 445) beside the
# open, for real: in network and mount namespaces of the test's own, where
# the servers' names are loopback addresses of a private /etc/hosts (Wine
# resolves through the Unix resolver, and a private /etc/nsswitch.conf
# keeps that to the file). The servers answer through the tests' stand-in
# wtsapi32.dll:
#   ts-open     a listener on 445; the open answers after 3 s: it opens;
#               after 31 s, with a connect timeout of 10 s, it opens too
#   ts-refused  nothing listening; its session list stalls 40 s: it cannot
#               be opened, at once
#   ts-dropped  nftables drops its packets; its list stalls 40 s: it cannot
#               be opened after the connect timeout (2 s here), not the
#               open's deadline (27 s here)
#   ts-unknown  not in the hosts file; the open answers after 3 s: the open
#               decides, and it opens
# Each outcome's time is checked as a generous range, and a walk of all four
# prints what the four single runs print, in the list's order. Skipped (77)
# without root, unshare, ip or nft. What it starts it stops by process id.
#   probe.sh WINE QUARROW_EXE STANDIN_WTSAPI32_DLL
set -euo pipefail
wine=$1
exe=$2
standin=$3
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "probe: skipped, $1"; exit 77; }
if [ "${QUARROW_PROBE_NAMESPACES:-}" != 1 ]; then
  [ "$(id -u)" = 0 ] || skip "needs root"
  for tool in unshare ip nft perl; do
    command -v "$tool" >/dev/null || skip "needs $tool (Debian packages util-linux, iproute2, nftables)"
  done
  unshare --net --mount --propagation private true 2>/dev/null || skip "no private namespaces"
  QUARROW_PROBE_NAMESPACES=1 exec unshare --net --mount --propagation private \
    bash "$0" "$@"
fi

# Wine's own server makes the program's sockets, so it must run in this
# network namespace too: a private folder over the one where the prefix's
# running server keeps its socket hides that server, and the program starts
# one of its own there, stopped at the end. Only that folder is covered, so
# that a checkout or a build under /tmp stays in sight. Debian's Wine names
# the folder in the prefix's "wineserver" file; Wine's own uses
# /tmp/.wine-UID.
server_dir=/tmp/.wine-$(id -u)
if [ -n "${WINEPREFIX:-}" ] && [ -s "$WINEPREFIX/wineserver" ]; then
  server_dir=/tmp/$(cat "$WINEPREFIX/wineserver")
fi
[ -d "$server_dir" ] || mkdir -m 700 "$server_dir"
mount -t tmpfs -o mode=700 quarrow-probe "$server_dir"
dir=$(mktemp -d)
listener=
# shellcheck disable=SC2317  # the trap's
stop() {
  if [ -n "$listener" ]; then
    kill "$listener" 2>/dev/null || true
    wait "$listener" 2>/dev/null || true
  fi
  nft delete table inet quarrow_probe 2>/dev/null || true
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  rm -rf "$dir"
}
trap stop EXIT
# shellcheck source=tests/platform/windows/wine_run.sh
. "$here/wine_run.sh"
unset QUARROW_SERVERS QUARROW_DIRECTORY QUARROW_DIRECTORY_BIND QUARROW_DEBUG QUARROW_FAN_OUT

ip link set lo up
printf '127.0.0.1 localhost\n127.0.10.2 ts-open\n127.0.10.3 ts-refused\n127.0.10.4 ts-dropped\n' \
  >"$dir/hosts"
printf 'hosts: files\n' >"$dir/nsswitch.conf"
# In a private copy of /etc.
# shellcheck source=tests/support/private_etc.sh
. "$here/../../support/private_etc.sh"
private_etc "$dir/etc" "$dir/hosts" "$dir/nsswitch.conf" || { echo "probe: cannot make /etc private"; exit 1; }
nft -f - <<'RULES'
table inet quarrow_probe {
  chain output {
    type filter hook output priority 0;
    ip daddr 127.0.10.4 tcp dport 445 drop
  }
}
RULES
# A listener that never accepts: the kernel completes each connection in
# its backlog, which is all that the probe asks. It says when it listens.
perl -MIO::Socket::INET -e '
  my $s = IO::Socket::INET->new(LocalAddr => "127.0.10.2:445", Listen => 64, ReuseAddr => 1)
    or die "probe: cannot listen on 127.0.10.2:445: $!\n";
  $| = 1; print "listening\n"; sleep 600;' >"$dir/listening" &
listener=$!
for _ in $(seq 200); do
  [ ! -s "$dir/listening" ] || break
  sleep 0.05
done
[ -s "$dir/listening" ] || { echo "probe: the listener on 127.0.10.2:445 did not start"; exit 1; }

# The program beside the stand-in, which Wine then loads in place of its own.
cp "$exe" "$standin" "$dir/"
printf 'ts-open\r\nts-refused\r\nts-dropped\r\nts-unknown\r\n' >"$dir/servers"
export WINEDLLOVERRIDES=wtsapi32=n QUARROW_SERVERS="Z:$dir/servers" QUARROW_CONNECT_TIMEOUT=2 \
  QUARROW_DEBUG=1

crlf() { sed 's/$/\r/'; }
session() {
  printf 'TS Session ID: 1\nTS Client Username Name: user1\nTS WinStation Name: RDP-Tcp#1\n'
  printf 'TS Client Name: PC1\nTS Client IP: 10.0.0.1\nTS Application Name: NONE\n'
  printf 'TS Initial Program: NONE\n\n'
}
cannot_open() { printf '\n\n*** ERROR: cannot open server %s. ***\n\n' "$1"; }
session | crlf >"$dir/opens"

result=0
# check NAME EXPECTED STATUS LEAST MOST STALLS SECONDS DEBUG-LINE -- ARGUMENT...:
# one run, the servers STALLS (comma-separated) answering their session
# list after SECONDS, and its output, exit status, debug line and time (in
# tenths of a second, LEAST to MOST) checked.
check() {
  local name=$1 expected=$2 want=$3 least=$4 most=$5 stalls=$6 seconds=$7 line=$8
  shift 9
  local start tenths
  start=$(date +%s%N)
  QUARROW_STANDIN_STALL=$stalls QUARROW_STANDIN_STALL_SECONDS=$seconds \
    wine_run "$dir/$name.out" "$dir/$name.err" "$dir/quarrow.exe" "$@"
  tenths=$((($(date +%s%N) - start) / 100000000))
  echo "probe: $name: $((tenths / 10)).$((tenths % 10)) s"
  if ! cmp -s "$expected" "$dir/$name.out"; then
    echo "probe: $name: the output differs:"
    diff <(od -c "$expected") <(od -c "$dir/$name.out") | head -20 || true
    result=1
  fi
  # shellcheck disable=SC2154  # set by wine_run
  if [ "$status" -ne "$want" ]; then
    echo "probe: $name: exit status $status, not $want"
    result=1
  fi
  if [ -n "$line" ] && ! tr -d '\r' <"$dir/$name.err" | grep -xF "quarrow: $line" >/dev/null; then
    echo "probe: $name: standard error lacks \"quarrow: $line\":"
    cat "$dir/$name.err"
    result=1
  fi
  if [ "$tenths" -lt "$least" ] || [ "$tenths" -gt "$most" ]; then
    echo "probe: $name took $tenths tenths of a second, not $least to $most"
    result=1
  fi
}

# An open that answers after 3 s: the probe only ever shortens the wait.
check open "$dir/opens" 0 30 100 ts-open 3 \
  "server ts-open: TCP 445 of ts-open accepts; the open goes on" -- 1 /SERVER:ts-open
check unknown "$dir/opens" 0 30 100 ts-unknown 3 \
  "server ts-unknown: ts-unknown is not known to the resolver, left to the open" \
  -- 1 /SERVER:ts-unknown
# One that accepts and answers after 31 s, within a connect timeout of 10 s
# and the 25 s that follow it: opened, not given up at a deadline of 30 s.
QUARROW_CONNECT_TIMEOUT=10 check slow "$dir/opens" 0 310 400 ts-open 31 \
  "server ts-open: TCP 445 of ts-open accepts; the open goes on" -- 1 /SERVER:ts-open
# A session list that stalls 40 s behind a port that refuses, or drops.
cannot_open ts-refused | crlf >"$dir/refused"
check refused "$dir/refused" 3 0 30 ts-refused 40 \
  "server ts-refused: TCP 445 of ts-refused refused; it cannot be opened" -- 1 /SERVER:ts-refused
cannot_open ts-dropped | crlf >"$dir/dropped"
check dropped "$dir/dropped" 3 20 60 ts-dropped 40 \
  "server ts-dropped: TCP 445 of ts-dropped: no answer within 2 s; it cannot be opened" \
  -- 1 /SERVER:ts-dropped

# The walk of all four: each server's part as alone, in the list's order,
# the two that are down holding it up no longer than the connect timeout.
{
  printf '\nProcessing ts-open server... \n\n'
  session
  cannot_open ts-refused
  cannot_open ts-dropped
  printf '\nProcessing ts-unknown server... \n\n'
  session
} | crlf >"$dir/walk"
check walk "$dir/walk" 3 20 60 ts-refused,ts-dropped 40 "" -- 1 '/SERVER:ts*'

[ "$result" -ne 0 ] || echo "probe: every server's outcome and time were as expected"
exit "$result"
