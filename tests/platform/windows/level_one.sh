#!/usr/bin/env bash
# quarrow.exe under Wine over the tests' stand-in wtsapi32.dll, with the
# level-1 session list and without it (failing without a code, as Wine's
# own stub does): the same bytes and exit status either way, in text and in
# JSON, and, with the list, no user or window-station name asked of any
# session, as the stand-in's count of calls shows; without it, one for each
# session searched and two for each session reported, as before.
#   level_one.sh WINE QUARROW_EXE STANDIN_WTSAPI32_DLL
set -euo pipefail
# shellcheck disable=SC2034  # wine_run.sh runs it
wine=$1
exe=$2
standin=$3
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# shellcheck source=tests/platform/windows/wine_run.sh
. "$here/wine_run.sh"
unset QUARROW_SERVERS QUARROW_DIRECTORY QUARROW_DIRECTORY_BIND QUARROW_DEBUG QUARROW_FAN_OUT

# The program beside the stand-in, which Wine then loads in place of its own.
cp "$exe" "$standin" "$dir/"
printf 'TS01\r\nTS02\r\nTS03\r\n' >"$dir/servers"
export WINEDLLOVERRIDES=wtsapi32=n QUARROW_SERVERS="Z:$dir/servers" QUARROW_STANDIN_SESSIONS=5 \
  QUARROW_STANDIN_JSMITH=TS02,TS03 QUARROW_STANDIN_COUNT="Z:$dir/count"

result=0
# run NAME LEVEL1 ARGUMENT...: one run, its output, status and calls kept.
run() {
  local name=$1 mode=$2
  shift 2
  QUARROW_STANDIN_LEVEL1=$mode wine_run "$dir/$name.out" "$dir/$name.err" "$dir/quarrow.exe" "$@"
  # shellcheck disable=SC2154  # set by wine_run
  echo "$status" >"$dir/$name.status"
  cp "$dir/count" "$dir/$name.count"
}
# calls NAME CALL: how often the run made it.
calls() { sed -n "s/^$2 //p" "$dir/$1.count"; }
# expect NAME CALL COUNT
expect() {
  if [ "$(calls "$1" "$2")" != "$3" ]; then
    echo "level_one: $1 made $2 $(calls "$1" "$2") times, not $3"
    result=1
  fi
}

for form in text json; do
  options=()
  reported='TS Client Username Name: jsmith'
  if [ "$form" = json ]; then
    options=(--json)
    reported='"user":"jsmith"'
  fi
  run "$form-with" on "${options[@]}" jsmith '/SERVER:TS*'
  run "$form-without" fail "${options[@]}" jsmith '/SERVER:TS*'
  if ! cmp -s "$dir/$form-with.out" "$dir/$form-without.out" ||
     ! cmp -s "$dir/$form-with.status" "$dir/$form-without.status"; then
    echo "level_one: $form: the level-1 list changes the output or the exit status:"
    diff "$dir/$form-without.out" "$dir/$form-with.out" | head -20 || true
    result=1
  fi
  if [ "$(grep -cF "$reported" "$dir/$form-with.out")" != 2 ]; then
    echo "level_one: $form: jsmith's two sessions are not both reported:"
    cat "$dir/$form-with.out"
    result=1
  fi
  if [ -s "$dir/$form-with.err" ]; then
    echo "level_one: $form: standard error:"
    cat "$dir/$form-with.err"
    result=1
  fi
  # Three servers, each listed once and named by one level-1 list,
  # released as such.
  for name in "$form-with" "$form-without"; do
    expect "$name" WTSOpenServerW 3
    expect "$name" WTSEnumerateSessionsW 3
    expect "$name" WTSEnumerateSessionsExW 3
    expect "$name" bad-frees 0
  done
  expect "$form-with" WTSFreeMemoryExW 3
  expect "$form-with" WTSQuerySessionInformationW-names 0
  expect "$form-without" WTSFreeMemoryExW 0
  expect "$form-without" WTSQuerySessionInformationW-names $((3 * 5 + 2 * 2))
done
[ "$(cat "$dir/text-with.status")" = 0 ] || { echo "level_one: exit status $(cat "$dir/text-with.status"), not 0"; result=1; }

[ "$result" -ne 0 ] || echo "level_one: the same output with and without the level-1 list, and no name asked with it"
exit "$result"
