#!/usr/bin/env bash
# The help desk's search, quarrow.exe jsmith /SERVER:*, under Wine over the
# tests' stand-in wtsapi32.dll: SERVERS servers (48) of SESSIONS sessions
# (43), every call to a server costing MS milliseconds (20) as a round trip
# would, jsmith on every sixth server; with the level-1 session list and
# without it (failing, as Wine's own stub does, so that each session's user
# name is asked for as before). ROUNDS rounds (7), the order turning each
# round; prints each one's median wall time with its fastest and slowest,
# the ratio of the medians, the calls of one run, and Wine's own start-up
# (quarrow.exe /?) for scale. Then counts the calls of one search by number,
# quarrow.exe N /SERVER:*, for a session N that the first server alone holds
# (one more than the others), each way. Checks that both ways print the
# same bytes.
#   bench/wine-level-one.sh [SERVERS SESSIONS MS ROUNDS]
# Needs the Windows build with its tests (cmake --workflow --preset
# windows-test), which builds the stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
servers=${1:-48}
sessions=${2:-43}
ms=${3:-20}
rounds=${4:-7}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# shellcheck source=bench/wine-standin.sh
. bench/wine-standin.sh wine-level-one "$servers" "$sessions" "$ms" "$dir"
cp "$exe" "$standin" "$dir/"

# once MODE OUT: one run's wall time in milliseconds, its output in OUT.
once() {
  local start
  start=$(date +%s%N)
  QUARROW_STANDIN_LEVEL1=$1 "$wine" "$dir/quarrow.exe" jsmith '/SERVER:*' >"$2" 2>/dev/null </dev/null || true
  echo $((($(date +%s%N) - start) / 1000000))
}
# Wine's server started, and its first run's set-up done, before any is timed.
"$wine" "$dir/quarrow.exe" '/?' >/dev/null 2>&1 </dev/null
: >"$dir/on.times"
: >"$dir/fail.times"
: >"$dir/start.times"
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then order="on fail"; else order="fail on"; fi
  for mode in $order; do
    once "$mode" "$dir/$mode.out" >>"$dir/$mode.times"
  done
  start=$(date +%s%N)
  "$wine" "$dir/quarrow.exe" '/?' >/dev/null 2>&1 </dev/null
  echo $((($(date +%s%N) - start) / 1000000)) >>"$dir/start.times"
  cmp -s "$dir/on.out" "$dir/fail.out" ||
    { echo "wine-level-one: the outputs differ in round $round"; diff "$dir/fail.out" "$dir/on.out" | head; exit 1; }
done
median() { sort -n "$1" | awk '{ t[NR] = $1 } END { print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }
for mode in on fail; do
  QUARROW_STANDIN_LEVEL1=$mode QUARROW_STANDIN_COUNT="Z:$dir/$mode.count" \
    "$wine" "$dir/quarrow.exe" jsmith '/SERVER:*' >/dev/null 2>&1 </dev/null || true
done
echo "quarrow.exe jsmith /SERVER:* over $servers servers of $sessions sessions, $ms ms a call, $rounds rounds, jsmith on ${holders//,/ }"
echo "  with the level-1 list:    $(summary "$dir/on.times")"
echo "  without it:               $(summary "$dir/fail.times")"
echo "  Wine's start (/?):        $(summary "$dir/start.times")"
awk -v on="$(median "$dir/on.times")" -v off="$(median "$dir/fail.times")" \
  -v start="$(median "$dir/start.times")" 'BEGIN {
  printf "  ratio of the medians:     %.3f (%.3f without Wine'"'"'s start)\n", on / off, (on - start) / (off - start) }'
# calls SUFFIX: the calls of each way's run, counted in MODE.SUFFIX, a line each.
calls() {
  local mode
  for mode in on fail; do
    printf '  calls %s:' "$([ "$mode" = on ] && echo with || echo without)"
    awk '{ printf " %s %s", $1, $2 }' "$dir/$mode.$1"
    echo
  done
}
calls count

first=$(head -n 1 "$dir/servers" | tr -d '\r')
number=$((sessions + 1))
for mode in on fail; do
  QUARROW_STANDIN_LEVEL1=$mode QUARROW_STANDIN_MORE=$first QUARROW_STANDIN_COUNT="Z:$dir/$mode.number-count" \
    "$wine" "$dir/quarrow.exe" "$number" '/SERVER:*' >"$dir/$mode.number-out" 2>/dev/null </dev/null || true
done
cmp -s "$dir/on.number-out" "$dir/fail.number-out" ||
  { echo "wine-level-one: the outputs of the number search differ"; diff "$dir/fail.number-out" "$dir/on.number-out" | head; exit 1; }
echo "quarrow.exe $number /SERVER:* over the same servers, session $number on $first alone"
calls number-count
