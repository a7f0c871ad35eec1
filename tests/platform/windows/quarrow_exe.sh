#!/usr/bin/env bash
# quarrow.exe under Wine, its output through a pipe or into a file compared
# byte for byte: the same bytes as on Linux but for "\r\n" line ends, with
# Wine's Terminal Services stubs (no server opens, no browse list, so the
# server list is a servers file's or this computer alone). help.txt and
# incorrect.txt are what the Linux build prints for "/?" and "a b c".
#   quarrow_exe.sh WINE QUARROW_EXE
set -euo pipefail
wine=$1
exe=$2
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
# The servers files that the test writes at the places Wine's user and
# computer have, removed with the test's own folder.
appdata=$("$wine" cmd /c 'winepath -u %APPDATA%' | tr -d '\r')
programdata=$("$wine" cmd /c 'winepath -u %ProgramData%' | tr -d '\r')
trap 'rm -rf "$dir" "$appdata/quarrow" "$programdata/quarrow"' EXIT
. "$here/wine_run.sh"
unset QUARROW_SERVERS QUARROW_DIRECTORY QUARROW_DIRECTORY_BIND QUARROW_DEBUG

crlf() { sed 's/$/\r/'; }  # "\n" line ends made "\r\n"
# Wine answers GetComputerNameW with the host name in capitals.
computer=$(hostname | cut -d. -f1 | cut -c1-15 | tr '[:lower:]' '[:upper:]')

result=0
# expect NAME EXPECTED-FILE STATUS -- ARGUMENT...: one run through a pipe and
# one into a file. wine_run sets $status; the test's own outcome is $result.
expect() {
  local name=$1 expected=$2 want=$3
  shift 4
  "$wine" "$exe" "$@" | cat >"$dir/$name.out" || true
  wine_run "$dir/$name.file" "$dir/$name.err" "$exe" "$@"
  local got=$status
  if ! cmp -s "$expected" "$dir/$name.out" || ! cmp -s "$expected" "$dir/$name.file"; then
    echo "quarrow.exe: $name: the output differs:"
    od -c "$dir/$name.out" | head -20
    result=1
  fi
  if [ "$got" -ne "$want" ]; then
    echo "quarrow.exe: $name: exit status $got, not $want"
    result=1
  fi
}

crlf <"$here/help.txt" >"$dir/help"
expect help "$dir/help" 0 -- '/?'
expect no-argument "$dir/help" 0 --
crlf <"$here/incorrect.txt" >"$dir/incorrect"
expect incorrect "$dir/incorrect" 2 -- a b c

# --help: the help of our own, for Windows: one screen of at most 79 columns
# (and its "\r"), Windows' settings and not ssh's, the page of the zip.
wine_run "$dir/own-help" "$dir/own-help.err" "$exe" --help
if [ "$status" -ne 0 ] || [ -s "$dir/own-help.err" ] || [ "$(wc -l <"$dir/own-help")" -gt 24 ] ||
   awk 'length($0) > 80 || !/\r$/ { bad = 1 } END { exit !bad }' "$dir/own-help" ||
   ! grep -q '^Usage: quarrow \[--json\] \[--\] USER|SESSION|\* ' "$dir/own-help" ||
   ! grep -q '^  QUARROW_DIRECTORY_BIND ' "$dir/own-help" || grep -q 'QUARROW_SSH' "$dir/own-help" ||
   ! grep -q '^See README.txt' "$dir/own-help"; then
  echo "quarrow.exe: --help: exit status $status, and:"
  cat "$dir/own-help" "$dir/own-help.err"
  result=1
fi

# An option that is none of ours: the parameters error, and one line on
# standard error that names it.
wine_run "$dir/unknown" "$dir/unknown.err" "$exe" --jsn
printf "quarrow: unknown option '--jsn' (see quarrow --help)\r\n" >"$dir/unknown.err.expected"
if [ "$status" -ne 2 ] || ! cmp -s "$dir/incorrect" "$dir/unknown" ||
   ! cmp -s "$dir/unknown.err.expected" "$dir/unknown.err"; then
  echo "quarrow.exe: --jsn: exit status $status, and on standard error:"
  cat "$dir/unknown.err"
  result=1
fi

printf '\n\n*** ERROR: cannot open server %s. ***\n\n' "$computer" | crlf >"$dir/one"
expect session-one "$dir/one" 3 -- 1

# A mistyped option is read as it stands, with one line that names the
# option meant; a failure in the text report ends with one line that names
# QUARROW_DEBUG=1; with it, a name with a port says to name the server alone.
wine_run "$dir/mistyped" "$dir/mistyped.err" "$exe" 1 -json
printf "quarrow: '-json' is no option; did you mean '--json'?\r\n%s\r\n" \
  'quarrow: QUARROW_DEBUG=1 says on standard error why it failed' >"$dir/mistyped.err.expected"
if [ "$status" -ne 3 ] || ! cmp -s "$dir/one" "$dir/mistyped" ||
   ! cmp -s "$dir/mistyped.err.expected" "$dir/mistyped.err"; then
  echo "quarrow.exe: 1 -json: exit status $status, and on standard error:"
  cat "$dir/mistyped.err"
  result=1
fi
QUARROW_DEBUG=1 wine_run "$dir/port" "$dir/port.err" "$exe" 1 /SERVER:TS01:3389
if [ "$status" -ne 3 ] || grep -q 'QUARROW_DEBUG=1 says' "$dir/port.err" ||
   ! grep -q '^quarrow: server TS01:3389: "TS01:3389" is no server name: a port has no place in it, as the calls go to the server.s SMB port (TCP 445); name it alone, as "TS01"' \
     "$dir/port.err"; then
  echo "quarrow.exe: 1 /SERVER:TS01:3389: exit status $status, and on standard error:"
  cat "$dir/port.err"
  result=1
fi

# No browse list: the list is this computer alone, which Wine cannot open.
printf '\nProcess ALL Sessions on current server... \n\n\n\n*** ERROR: cannot open server %s. ***\n\n' \
  "$computer" | crlf >"$dir/all"
expect all-sessions "$dir/all" 3 -- '*'

# A unit below 256 is written as that byte; one of 256 or more as "?".
printf '\nProcess ALL Sessions on j\366rg server... \n\n\n\n*** ERROR: cannot open server j\366rg. ***\n\n' |
  crlf >"$dir/latin"
expect non-ascii "$dir/latin" 3 -- '*' '/SERVER:jörg'
printf '\nProcess ALL Sessions on ?ukasz server... \n\n\n\n*** ERROR: cannot open server ?ukasz. ***\n\n' |
  crlf >"$dir/wide"
expect beyond-latin "$dir/wide" 3 -- '*' '/SERVER:Łukasz'

# The servers file at each of its places, named by Windows paths; the walk
# takes its servers in the file's order.
cannot_open() { for name; do printf '\n\n*** ERROR: cannot open server %s. ***\n\n' "$name"; done | crlf; }
no_domain() { printf '\n\n*** Could not locate Domain as specified. Search failed. ***\n' | crlf; }
mkdir -p "$appdata/quarrow" "$programdata/quarrow"
printf 'ts-common\r\n' >"$programdata/quarrow/servers"
cannot_open ts-common >"$dir/common"
expect computers-file "$dir/common" 3 -- jsmith '/SERVER:*'
printf '# the user\x27s own list\r\nts-user-2\r\n\r\n  ts-user-1 \r\n' >"$appdata/quarrow/servers"
cannot_open ts-user-2 ts-user-1 >"$dir/user"
expect users-file "$dir/user" 3 -- jsmith '/SERVER:*'
printf 'ts-named\n' >"$dir/named"
cannot_open ts-named >"$dir/named.expected"
export QUARROW_SERVERS="Z:${dir//\//\\}\\named"
expect named-file "$dir/named.expected" 3 -- jsmith '/SERVER:*'
# A servers file named but not there, or there but not readable (a folder):
# the list fails.
no_domain >"$dir/no-domain"
QUARROW_SERVERS="Z:${dir//\//\\}\\missing"
expect named-file-missing "$dir/no-domain" 3 -- jsmith '/SERVER:*'
# A device is no file: NUL, read, would be a list of none.
QUARROW_SERVERS=NUL
expect named-device "$dir/no-domain" 3 -- jsmith '/SERVER:*'
# A line holding a NUL names no server: it is left out whole, never cut to
# the name before its NUL; so is one that is not UTF-8, whose byte would be
# read as U+FFFD.
printf 'ts\0nul\r\nts-kept\r\nts-\377\r\n' >"$dir/nul-line"
cannot_open ts-kept >"$dir/nul-line.expected"
QUARROW_SERVERS="Z:${dir//\//\\}\\nul-line"
expect named-file-nul-line "$dir/nul-line.expected" 3 -- jsmith '/SERVER:*'
unset QUARROW_SERVERS
rm "$appdata/quarrow/servers"
mkdir "$appdata/quarrow/servers"
expect users-file-unreadable "$dir/no-domain" 3 -- jsmith '/SERVER:*'
rm -r "$appdata/quarrow" "$programdata/quarrow"
# No servers file, no browse list (Wine's call fails), no directory (Wine's
# computer is in a workgroup): the walk is this computer alone.
cannot_open "$computer" >"$dir/alone"
expect walk-alone "$dir/alone" 3 -- jsmith '/SERVER:*'

# Output that cannot be written ends the run with status 4 and nothing else.
for target in /dev/full closed; do
  got=0
  if [ "$target" = closed ]; then
    "$wine" "$exe" '/?' >&- 2>"$dir/err" || got=$?
  else
    "$wine" "$exe" '/?' >"$target" 2>"$dir/err" || got=$?
  fi
  if [ "$got" -ne 4 ] || [ -s "$dir/err" ]; then
    echo "quarrow.exe: output to $target: exit status $got, and on standard error:"
    cat "$dir/err"
    result=1
  fi
done
[ "$result" -ne 0 ] || echo "quarrow.exe: every case printed what was expected"
exit "$result"
