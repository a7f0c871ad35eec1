#!/usr/bin/env bash
# Sessions side by side under Wine, over the tests' stand-in wtsapi32.dll:
# SERVERS servers (48) of SESSIONS sessions (43), every call to a server
# costing MS milliseconds (20) as a round trip would, jsmith on every sixth
# server. For each command, '*' /SERVER:* (the inventory), '*' /SERVER:TS01
# (one server) and jsmith /SERVER:* (the help desk's search), ROUNDS rounds
# (5), the order turning each round, each setting's median wall time with
# its fastest and slowest: this build at its defaults and at the session
# fan-outs of SESSION_FAN_OUTS ("1 4 8 32 64"), and MAIN_EXE (another
# build's quarrow.exe, such as main's) at its own defaults in the same
# rounds. Every setting must print the bytes of the first. Then the calls of
# one run of each command at the defaults, with the most queries in flight
# at once on one handle, and Wine's own start-up (quarrow.exe /?) for scale.
# COMMANDS, commas between them, measures others ("jsmith /SERVER:*").
#   MAIN_EXE=... bench/wine-side-by-side.sh [SERVERS SESSIONS MS ROUNDS]
# Needs the Windows build with its tests (cmake --workflow --preset
# windows-test), which builds the stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
servers=${1:-48}
sessions=${2:-43}
ms=${3:-20}
rounds=${4:-5}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# shellcheck source=bench/wine-standin.sh
. bench/wine-standin.sh wine-side-by-side "$servers" "$sessions" "$ms" "$dir" ${MAIN_EXE:+"$MAIN_EXE"}
mkdir "$dir/this" "$dir/main"
cp "$exe" "$standin" "$dir/this/"
[ -z "${MAIN_EXE:-}" ] || cp "$MAIN_EXE" "$standin" "$dir/main/"

settings=("default|this|")
for s in ${SESSION_FAN_OUTS:-1 4 8 32 64}; do settings+=("S=$s|this|QUARROW_SESSION_FAN_OUT=$s"); done
[ -z "${MAIN_EXE:-}" ] || settings+=("main|main|")
commands=("* /SERVER:*" "* /SERVER:TS01" "jsmith /SERVER:*")
[ -z "${COMMANDS:-}" ] || IFS=',' read -r -a commands <<<"$COMMANDS"

# Wine's server started, and its first run's set-up done, before any is timed.
"$wine" "$dir/this/quarrow.exe" '/?' >/dev/null 2>&1 </dev/null
for ((round = 1; round <= rounds; round++)); do
  for ((c = 0; c < ${#commands[@]}; c++)); do
    read -r query server <<<"${commands[$c]}"
    for ((n = 0; n < ${#settings[@]}; n++)); do
      k=$(((n + round) % ${#settings[@]}))
      IFS="|" read -r _ build environment <<<"${settings[$k]}"
      start=$(date +%s%N)
      # shellcheck disable=SC2086
      env $environment "$wine" "$dir/$build/quarrow.exe" "$query" "$server" \
        >"$dir/out-$c-$k" 2>/dev/null </dev/null || true
      echo $((($(date +%s%N) - start) / 1000000)) >>"$dir/times-$c-$k"
    done
    for ((k = 1; k < ${#settings[@]}; k++)); do
      cmp -s "$dir/out-$c-0" "$dir/out-$c-$k" ||
        { echo "wine-side-by-side: ${settings[$k]%%|*} printed other bytes for ${commands[$c]}"; exit 1; }
    done
  done
  start=$(date +%s%N)
  "$wine" "$dir/this/quarrow.exe" '/?' >/dev/null 2>&1 </dev/null
  echo $((($(date +%s%N) - start) / 1000000)) >>"$dir/start.times"
done
echo "quarrow.exe over $servers servers of $sessions sessions, $ms ms a call, $rounds rounds, jsmith on ${holders//,/ }"
for ((c = 0; c < ${#commands[@]}; c++)); do
  echo "  ${commands[$c]}"
  for ((k = 0; k < ${#settings[@]}; k++)); do
    printf '    %-10s %s\n' "${settings[$k]%%|*}" "$(summary "$dir/times-$c-$k")"
  done
  read -r query server <<<"${commands[$c]}"
  QUARROW_STANDIN_COUNT="Z:$dir/count-$c" "$wine" "$dir/this/quarrow.exe" "$query" "$server" \
    >/dev/null 2>&1 </dev/null || true
  printf '    calls at the defaults:'
  awk '{ printf " %s %s", $1, $2 }' "$dir/count-$c"
  echo
done
echo "  Wine's start (/?): $(summary "$dir/start.times")"
