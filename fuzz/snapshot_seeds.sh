#!/usr/bin/env bash
# Writes seed answers for the snapshot fuzzer into DIR: whole snapshots as the
# script prints them, their bytes made with base64 as a server's would be.
#   snapshot_seeds.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
field() { printf '%s' "$1"; head -c $(($2 - ${#1})) /dev/zero; }  # text padded to size
# record SIZE PID USER LINE HOST: one little-endian record of a user process,
# 384 bytes (x86_64 and the like) or 400 (aarch64 and the like); both share
# every field up to the host, the rest is left zero.
record() {
  printf '\007\000\000\000'
  printf "\\$(printf '%03o' $(($2 & 255)))\\$(printf '%03o' $(($2 >> 8 & 255)))\000\000"
  field "$4" 32; field ts/1 4; field "$3" 32; field "$5" 256; head -c $(($1 - 332)) /dev/zero
}
# command_lines PID ARGUMENT...: one process's arguments as grep -a -H -z ''
# gives them.
command_lines() {
  local pid=$1
  shift
  printf "/proc/$pid/cmdline:%s\\000" "$@"
}
snapshot() {  # machine, then the records on standard input
  echo quarrow-snapshot-3
  echo "machine $1"
  echo login-records; base64
  printf 'process-list\n700\n701\n900 34819\n'
  echo command-lines
  { command_lines 900 -bash; command_lines 700 'sshd: ann' x; } | base64
  echo quarrow-snapshot-end
}
{ record 384 700 jsmith pts/3 pc42; record 384 701 ann pts/9 10.1.2.3; } |
  snapshot x86_64 >"$dir/two-records"
record 384 700 jsmith pts/3 pc42 >"$dir/record"
head -c 200 "$dir/record" | snapshot aarch64 >"$dir/cut-record"
rm "$dir/record"
: | snapshot s390x >"$dir/no-records-other-order"
printf 'quarrow-snapshot-3\nno-records\nprocess-list\nquarrow-snapshot-end\n' >"$dir/empty"

# An aarch64 server's 400-byte records, with every line its script can send.
{
  echo quarrow-snapshot-3
  echo machine aarch64
  echo long-bits 64
  echo clock 1700000000
  echo login-records
  { record 400 700 jsmith pts/3 pc42; record 400 701 ann pts/299 10.1.2.3
    record 400 702 bob /dev/pts/4 ''; } | base64
  echo terminal-stat
  printf '1699990000 2190 88 3 /dev/pts/3\n1699999000 2190 88 12b /dev/pts/299\n1699999900 2180 5 1 /dev/console\n'
  echo hidden-processes
  printf 'process-list\n1\n700\n701\n900 1083435\n'
  echo command-lines
  { command_lines 900 vim notes; command_lines 700 sleep 300; } | base64
  echo quarrow-snapshot-end
} >"$dir/aarch64-records"

# logind's sessions where there is no records file: one user session, and a
# greeter that is no session here.
{
  echo quarrow-snapshot-3
  echo machine x86_64
  echo clock 1766391500
  echo logind-sessions
  echo logind-properties
  printf 'Id=c2\nName=ann\nClass=user\nTTY=pts/9\nDisplay=\nSeat=\nService=sshd\nRemote=yes\nRemoteHost=10.9.8.7\nLeader=900\nState=online\n\nId=7\nName=gdm\nClass=greeter\nTTY=\nDisplay=\nSeat=seat0\nService=gdm\nRemote=no\nRemoteHost=\nLeader=901\nState=active\n' |
    base64
  echo logind-files
  printf '/run/systemd/sessions/c2:LEADER=900\n/run/systemd/sessions/c2:REALTIME=1766391243123456\n' | base64
  echo terminal-stat; printf '1766391400 2190 88 9 /dev/pts/9\n'
  printf 'process-list\n1\n900 34825\n'
  echo command-lines; command_lines 900 'sshd: ann' | base64
  echo quarrow-snapshot-end
} >"$dir/logind"
# The least of them: one session of the user class alone.
{
  echo quarrow-snapshot-3
  echo machine x86_64
  echo logind-sessions
  echo logind-properties; printf 'Id=1\nClass=user\n' | base64
  echo quarrow-snapshot-end
} >"$dir/logind-least"
# Records that the server could not read.
printf 'quarrow-snapshot-3\nmachine x86_64\nlogin-records\ncannot-read\nprocess-list\nquarrow-snapshot-end\n' \
  >"$dir/unreadable"
# A server that runs xrdp: a record of its session's display, the boot time
# and the records' processes with their starts, the holder of display 10
# and its children, xrdp's process, their owners and sockets, the lines of
# xrdp's logs and of the socket tables.
{
  echo quarrow-snapshot-3
  echo machine x86_64
  echo boot-time 1766380000
  echo login-records
  record 384 203 rdpuser1 xrdp:10 10.0.0.7 | base64
  printf 'process-list\n1\n203 0 6003\nxrdp-processes\n100 1 50 h\n200 100 6000 h\n201 200 6001 o\n'
  printf '202 200 6002 c\n203 200 6003 o\n60 50 7000 x\n'
  echo sesman-log
  echo xrdp-log
  echo xrdp-stat
  {
    printf "0 root '/proc/200/cmdline'\n1001 rdpuser1 '/proc/201/cmdline'\n"
    printf "0 root '/proc/60/fd/5' -> 'socket:[1000]'\n0 root '/proc/60/fd/6' -> 'socket:[1001]'\n"
    printf '/var/log/xrdp-sesman.log:[INFO ] Starting session: session_pid 200, display :10.0, width 1024, height 768, bpp 24, client ip 10.0.0.7:45000 - socket: 12, user name rdpuser1\n'
    printf '/var/log/xrdp.log:[INFO ] Socket 12: AF_INET connection received from 10.0.0.7 port 45000\n'
    printf '/var/log/xrdp.log:[INFO ] Connected client computer name: HELPDESK-PC7\n'
    printf '/var/log/xrdp.log:[INFO ] xrdp_wm_log_msg: login successful for user rdpuser1 on display 10\n'
    printf '/proc/net/tcp:   0: 00000000:0D3D 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 900 1 0\n'
    printf '/proc/net/tcp:   1: 0100007F:0D3D 0700000A:AFC8 01 00000000:00000000 00:00000000 00000000     0        0 1000 1 0\n'
    printf '/proc/net/tcp:   2: 0100007F:C350 0100007F:1716 01 00000000:00000000 00:00000000 00000000     0        0 1001 1 0\n'
    printf '/proc/net/unix:0000000081b1c5b4: 00000003 00000000 00000000 0001 03 549098 /run/xrdp/11/xrdp_display_11\n'
  } | base64
  echo command-lines
  { command_lines 201 Xvnc :10 -auth .Xauthority; command_lines 203 sh -c 'xterm -e top'; } | base64
  echo quarrow-snapshot-end
} >"$dir/xrdp"
