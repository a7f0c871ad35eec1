#!/usr/bin/env bash
# quarrow.exe under Wine taking its server list from a real directory: an
# OpenLDAP slapd of the test's own on a free loopback port, with its own
# configuration, schema and database folder, read with an anonymous bind.
# Its computers: session hosts (one without a DNS name, one outside the
# organizational unit that a base names), a disabled one, a domain
# controller, one without a TERMSRV name, and 1,200 more, past the server's
# limit of 500 entries a search, so that only a paged search lists them all.
# A server that never answers is one that cannot be reached. Wine's open is
# a stub, so each server shows as one that cannot be opened,
# in the list's order; QUARROW_DEBUG=1 shows the name each open was asked
# with.
#   directory.sh WINE QUARROW_EXE
set -euo pipefail
wine=$1
exe=$2
here=$(cd "$(dirname "$0")" && pwd)
slapd=/usr/sbin/slapd
slapadd=/usr/sbin/slapadd
for tool in "$slapd" "$slapadd" "$(command -v ldapsearch || echo ldapsearch)" \
  "$(command -v nc || echo nc)"; do
  if [ ! -x "$tool" ]; then
    echo "directory: $tool is missing (Debian packages slapd, ldap-utils, netcat-openbsd); skipped"
    exit 77
  fi
done
dir=$(mktemp -d)
pid=
stop_slapd() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
  fi
}
trap 'stop_slapd; rm -rf "$dir"' EXIT
. "$here/wine_run.sh"
unset QUARROW_SERVERS QUARROW_DIRECTORY QUARROW_DIRECTORY_BIND QUARROW_DEBUG
crlf() { sed 's/$/\r/'; }

mkdir "$dir/db"
cat >"$dir/slapd.conf" <<CONF
include /etc/ldap/schema/core.schema
include $here/directory/computers.schema
pidfile $dir/slapd.pid
argsfile $dir/slapd.args
modulepath /usr/lib/ldap
moduleload back_mdb
sizelimit size.soft=500 size.hard=500 size.pr=500 size.prtotal=unlimited
database mdb
maxsize 104857600
suffix "dc=corp,dc=example"
rootdn "cn=admin,dc=corp,dc=example"
directory $dir/db
access to * by * read
CONF

# computer CN OU FLAGS [SPN [DNSNAME]]
computer() {
  printf 'dn: cn=%s,ou=%s,dc=corp,dc=example\nobjectClass: computer\ncn: %s\n' "$1" "$2" "$1"
  printf 'objectCategory: computer\nuserAccountControl: %s\nservicePrincipalName: HOST/%s\n' \
    "$3" "$1"
  if [ -n "${4:-}" ]; then printf 'servicePrincipalName: %s\n' "$4"; fi
  if [ -n "${5:-}" ]; then printf 'dNSHostName: %s\n' "$5"; fi
  printf '\n'
}
# hostile RDN ATTRIBUTE BYTES: a session host whose first value of cn, or
# its dNSHostName, is BYTES (printf's escapes), which hold a control.
hostile() {
  printf 'dn: cn=%s,ou=Computers,dc=corp,dc=example\nobjectClass: computer\n' "$1"
  if [ "$2" = cn ]; then
    printf 'cn:: %s\ncn: %s\n' "$(printf "$3" | base64)" "$1"
  else
    printf 'cn: %s\ndNSHostName:: %s\n' "$1" "$(printf "$3" | base64)"
  fi
  printf 'objectCategory: computer\nuserAccountControl: 4096\nservicePrincipalName: TERMSRV/%s\n\n' "$1"
}
{
  printf 'dn: dc=corp,dc=example\nobjectClass: dcObject\nobjectClass: organization\n'
  printf 'dc: corp\no: corp\n\n'
  for ou in Computers "Domain Controllers" Elsewhere; do
    printf 'dn: ou=%s,dc=corp,dc=example\nobjectClass: organizationalUnit\nou: %s\n\n' "$ou" "$ou"
  done
  computer TS-B Computers 4096 TERMSRV/ts-b.corp.example ts-b.corp.example
  computer ts-a Computers 4096 TERMSRV/ts-a ts-a.corp.example
  computer TS-C Computers 4096 TERMSRV/TS-C
  computer TS-OFF Computers 4098 TERMSRV/ts-off ts-off.corp.example
  computer DC01 "Domain Controllers" 532480 TERMSRV/dc01 dc01.corp.example
  computer FILE01 Computers 4096 "" file01.corp.example
  computer TS-D Elsewhere 4096 TERMSRV/ts-d ts-d.corp.example
  # The system's wide values end at a NUL: these would be listed as TS, and
  # TS-E opened at ts-e, names that the directory does not hold.
  hostile TS-NUL cn 'TS\0X'
  hostile TS-ESC cn 'TS\033[2J'
  hostile TS-E dNSHostName 'ts-e\0.evil.example'
  for i in $(seq -w 1 1200); do
    computer "POOL-$i" Computers 4096 "TERMSRV/pool-$i" "pool-$i.corp.example"
  done
} >"$dir/computers.ldif"
"$slapadd" -q -f "$dir/slapd.conf" -l "$dir/computers.ldif"

# A free loopback port: slapd ends at once on one that is taken.
start_slapd() {
  local attempt wait
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    "$slapd" -d 0 -f "$dir/slapd.conf" -h "ldap://127.0.0.1:$port/" 2>"$dir/slapd.log" &
    pid=$!
    for wait in $(seq 100); do
      if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" 2>/dev/null || true
        pid=
        break
      fi
      if ldapsearch -x -H "ldap://127.0.0.1:$port" -b "" -s base >/dev/null 2>&1; then
        return 0
      fi
      sleep 0.1
    done
    stop_slapd
  done
  echo "directory: slapd did not start:"
  cat "$dir/slapd.log"
  exit 1
}
start_slapd

result=0
cannot_open() { for name; do printf '\n\n*** ERROR: cannot open server %s. ***\n\n' "$name"; done; }
# check NAME EXPECTED-FILE URL ARGUMENT...: one run, its output compared, and
# its exit status 3, since every case prints a failure. wine_run sets
# $status; the test's own outcome is $result.
check() {
  local name=$1 expected=$2 url=$3
  shift 3
  QUARROW_DIRECTORY=$url QUARROW_DIRECTORY_BIND=anonymous QUARROW_DEBUG=1 \
    wine_run "$dir/$name.out" "$dir/$name.err" "$exe" "$@"
  if ! cmp -s "$expected" "$dir/$name.out"; then
    echo "directory: $name: the output differs:"
    diff "$expected" "$dir/$name.out" | head -20
    result=1
  fi
  if [ "$status" -ne 3 ]; then
    echo "directory: $name: exit status $status, not 3"
    result=1
  fi
  if [ "$result" -ne 0 ] && [ -s "$dir/$name.err" ]; then
    head -5 "$dir/$name.err"
  fi
}
# debug_says NAME TEXT: the run's standard error holds the line. grep reads
# to the end: with -q it may stop early, and the writer's SIGPIPE would then
# fail the pipe.
debug_says() {
  if ! tr -d '\r' <"$dir/$1.err" | grep -xF "quarrow: $2" >/dev/null; then
    echo "directory: $1: standard error lacks \"quarrow: $2\":"
    head -20 "$dir/$1.err"
    result=1
  fi
}
url="ldap://127.0.0.1:$port"

# Session hosts by name with A to Z folded, the disabled one, the domain
# controller and the one without a TERMSRV name left out; each opened at its
# DNS name, or its name where it has none.
cannot_open ts-a TS-B TS-C TS-D | crlf >"$dir/hosts"
check hosts "$dir/hosts" "$url/dc=corp,dc=example" jsmith '/SERVER:TS*'
# Wine's open is a stub that fails with "Call not implemented" (120).
debug_says hosts "server ts-a: the system cannot open ts-a.corp.example: error 120: Call not implemented."
debug_says hosts "server TS-B: the system cannot open ts-b.corp.example: error 120: Call not implemented."
debug_says hosts "server TS-C: the system cannot open TS-C: error 120: Call not implemented."
debug_says hosts "server list: the directory at 127.0.0.1:$port lists a computer whose cn or dNSHostName holds a control character; it is left out"
# The URL's base narrows the search.
cannot_open ts-a TS-B TS-C | crlf >"$dir/base"
check base "$dir/base" "$url/ou=Computers,dc=corp,dc=example" jsmith '/SERVER:ts*'
# Without a base, the root DSE's first naming context; every page of the
# search.
{ cannot_open $(seq -f 'POOL-%04g' 1 1200) ts-a TS-B TS-C TS-D; } | crlf >"$dir/all"
check all "$dir/all" "$url" jsmith '/SERVER:*'
debug_says all "server list: the directory at 127.0.0.1:$port, 1204 session hosts in 3 pages"
debug_says all "server POOL-1200: the system cannot open pool-1200.corp.example: error 120: Call not implemented."

# The directory asked for by name, but not there: the list fails.
stop_slapd
printf '\n\n*** Could not locate Domain as specified. Search failed. ***\n' | crlf >"$dir/down"
check down "$dir/down" "$url" jsmith '/SERVER:*'
if ! tr -d '\r' <"$dir/down.err" | grep "^quarrow: server list: the directory at 127.0.0.1:$port cannot be reached: LDAP error " >/dev/null; then
  echo "directory: down: standard error does not say the directory cannot be reached:"
  cat "$dir/down.err"
  result=1
fi

# A server that takes the connection and never answers: Wine's client
# reports the connection made, and the bind's own limit of 10 seconds ends
# the wait.
nc -k -l 127.0.0.1 "$port" >/dev/null 2>&1 &
silent=$!
trap 'kill "$silent" 2>/dev/null || true; stop_slapd; rm -rf "$dir"' EXIT
for wait in $(seq 50); do
  ! nc -z 127.0.0.1 "$port" 2>/dev/null || break
  sleep 0.1
done
check silent "$dir/down" "$url" jsmith '/SERVER:*'
debug_says silent "server list: the directory at 127.0.0.1:$port does not accept the bind: LDAP error 85: Timeout"
kill "$silent"
wait "$silent" 2>/dev/null || true
[ "$result" -ne 0 ] || echo "directory: every case printed what was expected"
exit "$result"
