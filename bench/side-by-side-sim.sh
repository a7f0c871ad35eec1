#!/usr/bin/env bash
# Sessions side by side in the simulator: quarrow-sim '*' /SERVER:* over a
# domain of SERVERS servers of SESSIONS sessions each, every call on a
# server taking LATENCY ms, ROUNDS rounds (5), each setting's median wall
# time: one server and one session at a time (QUARROW_FAN_OUT=1
# QUARROW_SESSION_FAN_OUT=1), QUARROW_FAN_OUT=1 alone, the defaults, and the
# session fan-outs of SESSION_FAN_OUTS ("1 4 8 16 32 64") beside 32 servers;
# and, where MAIN_SIM names another build's quarrow-sim (main's), that one
# at its defaults and at QUARROW_FAN_OUT=1 in the same rounds. Then the
# defaults' peak resident memory and most threads at once (the process's
# VmHWM and Threads, read every millisecond; ROUNDS 0 measures these alone).
# Every output must be the bytes of the first. SIM measures another build.
#   bench/side-by-side-sim.sh [SERVERS SESSIONS LATENCY ROUNDS]   (1000 20 0 5)
set -euo pipefail
cd "$(dirname "$0")/.."
servers=${1:-1000}
sessions=${2:-20}
latency=${3:-0}
rounds=${4:-5}
sim=${SIM:-$PWD/build/quarrow-sim}
main_sim=${MAIN_SIM:-}
[ -x "$sim" ] || { echo "side-by-side-sim: build first: cmake --workflow --preset default" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

bash bench/sim-domain.sh "$servers" "$sessions" "$latency" >"$dir/domain.json"
export QUARROW_SIM=$dir/domain.json
unset QUARROW_FAN_OUT QUARROW_SESSION_FAN_OUT QUARROW_SIM_TRACE QUARROW_DEBUG

# The settings measured: a name, the program, and its environment.
settings=("alone|$sim|QUARROW_FAN_OUT=1 QUARROW_SESSION_FAN_OUT=1"
          "F=1|$sim|QUARROW_FAN_OUT=1"
          "default|$sim|")
for s in ${SESSION_FAN_OUTS:-1 4 8 16 32 64}; do
  settings+=("S=$s|$sim|QUARROW_SESSION_FAN_OUT=$s")
done
if [ -n "$main_sim" ]; then
  settings+=("main default|$main_sim|" "main F=1|$main_sim|QUARROW_FAN_OUT=1")
fi
for ((round = 1; round <= rounds; round++)); do
  for ((k = 0; k < ${#settings[@]}; k++)); do
    IFS='|' read -r name program environment <<<"${settings[$k]}"
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    env $environment "$program" '*' '/SERVER:*' >"$dir/out-$k" || true
    echo $((($(date +%s%N) - start) / 1000)) >>"$dir/times-$k"
    cmp -s "$dir/out-0" "$dir/out-$k" || { echo "side-by-side-sim: $name printed other bytes" >&2; exit 1; }
  done
done
[ "$rounds" -eq 0 ] ||
  echo "quarrow-sim '*' /SERVER:* over $servers servers of $sessions sessions, $latency ms a call, $rounds rounds (median, fastest, slowest)"
for ((k = 0; k < ${#settings[@]} && rounds > 0; k++)); do
  IFS='|' read -r name _ _ <<<"${settings[$k]}"
  sort -n "$dir/times-$k" | awk -v name="$name" '{ t[NR] = $1 } END {
    m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "  %-14s %8.3f s (%.3f to %.3f)\n", name, m / 1e6, t[1] / 1e6, t[NR] / 1e6 }'
done

# Peak memory and threads of the defaults: the process's own high-water mark
# and thread count, read every millisecond until it ends.
"$sim" '*' '/SERVER:*' >/dev/null &
pid=$!
most=0
peak=0
while status=$(cat "/proc/$pid/status" 2>/dev/null) && ! grep -q '^State:.*zombie' <<<"$status"; do
  threads=$(awk '/^Threads:/ { print $2 }' <<<"$status")
  hwm=$(awk '/^VmHWM:/ { print $2 }' <<<"$status")
  [ "${threads:-0}" -le "$most" ] || most=$threads
  [ "${hwm:-0}" -le "$peak" ] || peak=$hwm
  sleep 0.001
done
wait "$pid"
echo "  defaults: peak resident $peak KiB, most threads at once $most"
