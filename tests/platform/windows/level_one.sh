#!/usr/bin/env bash
# quarrow.exe under Wine over the tests' stand-in wtsapi32.dll, a search by
# user and one by number, with the level-1 session list and without it
# (failing without a code, as Wine's own stub does): the same bytes and exit
# status either way, in text and in JSON, and, as the stand-in's count of
# calls shows, with the list no user or window-station name asked of any
# session, and the list asked only of a server that a name is asked of;
# without it, one for each session searched and two for each session
# reported, as before. Then every session, side by side and one at a time,
# with and without a server that refuses queries made beside others.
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
standin_folder "$dir" "$exe" "$standin"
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

# The searches: by user, jsmith on two servers of three; by number, session
# 6 on TS02 alone (its one session more), so that the others are asked no
# name and make no level-1 list.
for search in user number; do
  for form in text json; do
    options=()
    if [ "$search" = user ]; then
      query=jsmith reported='TS Client Username Name: jsmith' json='"user":"jsmith"' held=2
    else
      query=6 reported='TS Session ID: 6' json='"id":6' held=1
    fi
    if [ "$form" = json ]; then
      options=(--json)
      reported=$json
    fi
    name=$search-$form
    QUARROW_STANDIN_MORE=TS02 run "$name-with" on "${options[@]}" "$query" '/SERVER:TS*'
    QUARROW_STANDIN_MORE=TS02 run "$name-without" fail "${options[@]}" "$query" '/SERVER:TS*'
    if ! cmp -s "$dir/$name-with.out" "$dir/$name-without.out" ||
       ! cmp -s "$dir/$name-with.status" "$dir/$name-without.status"; then
      echo "level_one: $name: the level-1 list changes the output or the exit status:"
      diff "$dir/$name-without.out" "$dir/$name-with.out" | head -20 || true
      result=1
    fi
    if [ "$(grep -cF "$reported" "$dir/$name-with.out")" != "$held" ]; then
      echo "level_one: $name: not the $held sessions searched for:"
      cat "$dir/$name-with.out"
      result=1
    fi
    if [ -s "$dir/$name-with.err" ]; then
      echo "level_one: $name: standard error:"
      cat "$dir/$name-with.err"
      result=1
    fi
    # Each reported session's client name, address, application and
    # program, and in JSON its times.
    asked=$((held * 4))
    [ "$form" = text ] || asked=$((held * 5))
    if [ "$search" = user ]; then
      # Every server is asked a name: one level-1 list each. Without it,
      # a user name for each of the 16 sessions, and each reported one's
      # user and window-station names.
      lists=3 names=$((3 * 5 + 1 + held * 2))
    else
      # Only TS02 is asked a name, its session 6's two.
      lists=1 names=2
    fi
    # Three servers, each listed once, released as such.
    for run in "$name-with" "$name-without"; do
      expect "$run" WTSOpenServerW 3
      expect "$run" WTSEnumerateSessionsW 3
      expect "$run" WTSEnumerateSessionsExW "$lists"
      expect "$run" bad-frees 0
    done
    expect "$name-with" WTSFreeMemoryExW "$lists"
    expect "$name-with" WTSQuerySessionInformationW-names 0
    expect "$name-with" WTSQuerySessionInformationW "$asked"
    expect "$name-without" WTSFreeMemoryExW 0
    expect "$name-without" WTSQuerySessionInformationW-names "$names"
    expect "$name-without" WTSQuerySessionInformationW $((asked + names))
  done
done
[ "$(cat "$dir/user-text-with.status")" = 0 ] || { echo "level_one: exit status $(cat "$dir/user-text-with.status"), not 0"; result=1; }

# Every session, its sessions side by side: the bytes and status of one
# session at a time, with several queries in flight on one handle; where
# TS02 refuses a query made beside another (1723, the server too busy), the
# same again, TS02 asked one query at a time from then on, and said once.
for busy in '' TS02; do
  QUARROW_STANDIN_CALL_MS=20 QUARROW_STANDIN_BUSY=$busy QUARROW_SESSION_FAN_OUT=1 \
    run "all-alone-$busy" on '*' '/SERVER:TS*'
  QUARROW_STANDIN_CALL_MS=20 QUARROW_STANDIN_BUSY=$busy QUARROW_DEBUG=1 \
    run "all-side-$busy" on '*' '/SERVER:TS*'
  if ! cmp -s "$dir/all-alone-$busy.out" "$dir/all-side-$busy.out" ||
     ! cmp -s "$dir/all-alone-$busy.status" "$dir/all-side-$busy.status"; then
    echo "level_one: sessions side by side${busy:+, $busy busy}: not the output or status of one at a time:"
    diff "$dir/all-alone-$busy.out" "$dir/all-side-$busy.out" | head -20 || true
    result=1
  fi
  said=$(grep -c 'its sessions are asked about one at a time' "$dir/all-side-$busy.err" || true)
  if [ -n "$busy" ]; then
    expect "all-alone-$busy" busy-refusals 0
    [ "$(calls "all-side-$busy" busy-refusals)" -ge 1 ] ||
      { echo "level_one: $busy refused no query"; result=1; }
    if [ "$said" != 1 ] ||
       ! grep -q "server $busy: a query made beside others failed: error 1723" "$dir/all-side-$busy.err"; then
      echo "level_one: the fallback said $said times:"
      cat "$dir/all-side-$busy.err"
      result=1
    fi
  else
    expect "all-alone-$busy" most-in-flight 1
    [ "$(calls "all-side-$busy" most-in-flight)" -gt 1 ] ||
      { echo "level_one: no two queries in flight at once on one handle"; result=1; }
    [ "$said" = 0 ] || { echo "level_one: a fallback said without a busy server"; result=1; }
  fi
  expect "all-side-$busy" WTSQuerySessionInformationW 60
done

[ "$result" -ne 0 ] || echo "level_one: the same output with and without the level-1 list, no name asked with it, and the list asked only where a name is; the same side by side as one at a time, a busy server too"
exit "$result"
