#!/usr/bin/env bash
# quarrow.exe under Wine, its output through a pipe or into a file compared
# byte for byte: the same bytes as on Linux but for "\r\n" line ends, with
# Wine's Terminal Services stubs (no server opens, no server list). help.txt
# and incorrect.txt are what the Linux build prints for "/?" and "a b c".
#   quarrow_exe.sh WINE QUARROW_EXE
set -euo pipefail
wine=$1
exe=$2
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$here/wine_run.sh"

crlf() { sed 's/$/\r/'; }  # "\n" line ends made "\r\n"
# Wine answers GetComputerNameW with the host name in capitals.
computer=$(hostname | cut -d. -f1 | cut -c1-15 | tr '[:lower:]' '[:upper:]')

status=0
# expect NAME EXPECTED-FILE [STATUS] -- ARGUMENT...: one run through a pipe.
expect() {
  local name=$1 expected=$2 want=$3
  shift 4
  "$wine" "$exe" "$@" | cat >"$dir/$name.out" || true
  wine_run "$dir/$name.file" "$dir/$name.err" "$exe" "$@"
  local got=$status
  if ! cmp -s "$expected" "$dir/$name.out" || ! cmp -s "$expected" "$dir/$name.file"; then
    echo "quarrow.exe: $name: the output differs:"
    od -c "$dir/$name.out" | head -20
    status=1
  fi
  if [ "$got" -ne "$want" ]; then
    echo "quarrow.exe: $name: exit status $got, not $want"
    status=1
  fi
}

crlf <"$here/help.txt" >"$dir/help"
expect help "$dir/help" 0 -- '/?'
expect no-argument "$dir/help" 0 --
crlf <"$here/incorrect.txt" >"$dir/incorrect"
expect incorrect "$dir/incorrect" 2 -- a b c

printf '\n\n*** ERROR: cannot open server %s. ***\n\n' "$computer" | crlf >"$dir/one"
expect session-one "$dir/one" 0 -- 1

printf '\nProcess ALL Sessions on current server... \n\n\n\n*** Could not locate Domain as specified. Search failed. ***\n' |
  crlf >"$dir/all"
expect all-sessions "$dir/all" 0 -- '*'

# A unit below 256 is written as that byte; one of 256 or more as "?".
printf '\nProcess ALL Sessions on j\366rg server... \n\n\n\n*** Could not locate Domain as specified. Search failed. ***\n' |
  crlf >"$dir/latin"
expect non-ascii "$dir/latin" 0 -- '*' '/SERVER:jörg'
printf '\nProcess ALL Sessions on ?ukasz server... \n\n\n\n*** Could not locate Domain as specified. Search failed. ***\n' |
  crlf >"$dir/wide"
expect beyond-latin "$dir/wide" 0 -- '*' '/SERVER:Łukasz'

# Output that cannot be written ends the run with status 1 and nothing else.
for target in /dev/full closed; do
  got=0
  if [ "$target" = closed ]; then
    "$wine" "$exe" '/?' >&- 2>"$dir/err" || got=$?
  else
    "$wine" "$exe" '/?' >"$target" 2>"$dir/err" || got=$?
  fi
  if [ "$got" -ne 1 ] || [ -s "$dir/err" ]; then
    echo "quarrow.exe: output to $target: exit status $got, and on standard error:"
    cat "$dir/err"
    status=1
  fi
done
[ "$status" -ne 0 ] || echo "quarrow.exe: every case printed what was expected"
exit "$status"
