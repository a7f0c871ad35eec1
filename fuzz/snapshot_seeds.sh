#!/usr/bin/env bash
# Writes seed answers for the snapshot fuzzer into DIR: whole snapshots as the
# script prints them, made with od as a server's sh would make them.
#   snapshot_seeds.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
hex() { od -An -v -tx1; }
field() { printf '%s' "$1"; head -c $(($2 - ${#1})) /dev/zero; }  # text padded to size
record() {  # pid user line host: one 384-byte record of a user process
  printf '\007\000\000\000'
  printf "\\$(printf '%03o' $(($1 & 255)))\\$(printf '%03o' $(($1 >> 8 & 255)))\000\000"
  field "$3" 32; field ts/1 4; field "$2" 32; field "$4" 256; head -c 56 /dev/zero
}
snapshot() {  # machine, then the records on standard input
  echo quarrow-snapshot-1
  echo machine; echo "$1" | hex
  echo records; hex
  printf 'pids\n1\n700\n900\n'
  echo "leader 900 34819"; printf -- '-bash\000' | hex
  echo "leader 700 0"; printf 'sshd: ann\000x\000' | hex
  echo quarrow-snapshot-end
}
{ record 700 jsmith pts/3 pc42; record 701 ann pts/9 10.1.2.3; } | snapshot x86_64 >"$dir/two-records"
record 700 jsmith pts/3 pc42 >"$dir/record"
head -c 200 "$dir/record" | snapshot aarch64 >"$dir/cut-record"
rm "$dir/record"
: | snapshot s390x >"$dir/no-records-other-order"
printf 'quarrow-snapshot-1\nmachine\n 78\nno-records\npids\nquarrow-snapshot-end\n' >"$dir/empty"
