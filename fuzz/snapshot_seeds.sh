#!/usr/bin/env bash
# Writes seed answers for the snapshot fuzzer into DIR: whole snapshots as the
# script prints them, made with od as a server's sh would make them.
#   snapshot_seeds.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
hex() { od -An -v -tx1; }
field() { printf '%s' "$1"; head -c $(($2 - ${#1})) /dev/zero; }  # text padded to size
# record SIZE PID USER LINE HOST: one little-endian record of a user process,
# 384 bytes (x86_64 and the like) or 400 (aarch64 and the like); both share
# every field up to the host, the rest is left zero.
record() {
  printf '\007\000\000\000'
  printf "\\$(printf '%03o' $(($2 & 255)))\\$(printf '%03o' $(($2 >> 8 & 255)))\000\000"
  field "$4" 32; field ts/1 4; field "$3" 32; field "$5" 256; head -c $(($1 - 332)) /dev/zero
}
snapshot() {  # machine, then the records on standard input
  echo quarrow-snapshot-1
  echo machine; echo "$1" | hex
  echo records; hex
  printf 'pids\n1\n700\n701\n900\n'
  echo "leader 900 34819"; printf -- '-bash\000' | hex
  echo "leader 700 0"; printf 'sshd: ann\000x\000' | hex
  echo quarrow-snapshot-end
}
{ record 384 700 jsmith pts/3 pc42; record 384 701 ann pts/9 10.1.2.3; } |
  snapshot x86_64 >"$dir/two-records"
record 384 700 jsmith pts/3 pc42 >"$dir/record"
head -c 200 "$dir/record" | snapshot aarch64 >"$dir/cut-record"
rm "$dir/record"
: | snapshot s390x >"$dir/no-records-other-order"
printf 'quarrow-snapshot-1\nmachine\n 78\nno-records\npids\nquarrow-snapshot-end\n' >"$dir/empty"

# An aarch64 server's 400-byte records, with every line its script can send.
{
  echo quarrow-snapshot-1
  echo machine; echo aarch64 | hex
  echo long-bits 64
  echo clock 1700000000
  echo records
  { record 400 700 jsmith pts/3 pc42; record 400 701 ann pts/299 10.1.2.3
    record 400 702 bob /dev/pts/4 ''; } | hex
  echo terminals
  printf '1699990000 2190 88 3 /dev/pts/3\n1699999000 2190 88 12b /dev/pts/299\n1699999900 2180 5 1 /dev/console\n' | hex
  echo hidden-processes
  printf 'pids\n1\n700\n701\n900\n'
  echo "leader 900 1083435"; printf 'vim\000notes\000' | hex
  echo "process 700"; printf 'sleep\000300\000' | hex
  echo quarrow-snapshot-end
} >"$dir/aarch64-records"

# logind's sessions where there is no records file: one user session, and a
# greeter that is no session here.
session() { echo session; printf "$1" | hex; }
{
  echo quarrow-snapshot-1
  echo machine; echo x86_64 | hex
  echo clock 1766391500
  echo logind
  session 'Id=c2\nName=ann\nClass=user\nTTY=pts/9\nDisplay=\nSeat=\nService=sshd\nRemote=yes\nRemoteHost=10.9.8.7\nLeader=900\nState=online\nLEADER=900\nREALTIME=1766391243123456\n'
  session 'Id=7\nName=gdm\nClass=greeter\nTTY=\nDisplay=\nSeat=seat0\nService=gdm\nRemote=no\nRemoteHost=\nLeader=901\n'
  echo terminals; printf '1766391400 2190 88 9 /dev/pts/9\n' | hex
  printf 'pids\n1\n900\n'
  echo "leader 900 34825"; printf 'sshd: ann\000' | hex
  echo quarrow-snapshot-end
} >"$dir/logind"
# The least of them: one session of the user class alone.
{
  echo quarrow-snapshot-1
  echo machine; echo x86_64 | hex
  echo logind
  session 'Id=1\nClass=user\n'
  echo quarrow-snapshot-end
} >"$dir/logind-least"
# Records that the server could not read.
printf 'quarrow-snapshot-1\nmachine\n 78 38 36 5f 36 34 0a\nrecords\nunreadable\npids\nquarrow-snapshot-end\n' \
  >"$dir/unreadable"
