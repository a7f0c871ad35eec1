#!/usr/bin/env bash
# The domain walk at several fan-outs: quarrow-sim jsmith /SERVER:* over a
# simulated domain of SERVERS servers with SESSIONS sessions each, every
# platform call on a server taking LATENCY ms. Prints the wall time at each
# fan-out, its ratio to one server at a time, and the model's floor: one
# server's calls times their latency, times the rounds ceil(SERVERS / F).
# The output at every fan-out must be the bytes of the walk one at a time.
#
#   bash bench/fan-out.sh [SERVERS [SESSIONS [LATENCY]]]    (200 20 5)
set -euo pipefail
cd "$(dirname "$0")/.."
servers=${1:-200}
sessions=${2:-20}
latency=${3:-5}
sim=build/quarrow-sim
[ -x "$sim" ] || { echo "fan-out: build first: cmake --workflow --preset default" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

bash bench/sim-domain.sh "$servers" "$sessions" "$latency" >"$dir/domain.json"

# The calls made on one server, from a trace of a one-server walk.
QUARROW_SIM="$dir/domain.json" QUARROW_SIM_TRACE="$dir/trace" QUARROW_FAN_OUT=1 \
  "$sim" jsmith /SERVER:TS0 >/dev/null
calls=$(grep -cE '^(WTSOpenServerW|WTSEnumerateSessionsW|WTSQuerySessionInformationW|WTSCloseServer) TS0( |$)' "$dir/trace")
per_server_ms=$((calls * latency))

now_ns() { date +%s%N; }
echo "servers $servers, sessions $sessions, $latency ms per call, $calls calls per server ($per_server_ms ms)"
printf '%-6s %10s %12s %10s %14s %s\n' F "wall s" "ratio to F=1" "floor s" "wall / floor" output
base_ns=0
for f in 1 8 32 128; do
  start=$(now_ns)
  QUARROW_SIM="$dir/domain.json" QUARROW_FAN_OUT=$f "$sim" jsmith '/SERVER:*' >"$dir/out-$f"
  elapsed_ns=$(($(now_ns) - start))
  [ $f -eq 1 ] && base_ns=$elapsed_ns
  rounds=$(((servers + f - 1) / f))
  floor_ms=$((rounds * per_server_ms))
  same=identical
  cmp -s "$dir/out-1" "$dir/out-$f" || same=DIFFERENT
  awk -v f="$f" -v e="$elapsed_ns" -v b="$base_ns" -v fl="$floor_ms" -v same="$same" 'BEGIN {
    printf "%-6s %10.3f %12.1f %10.3f %14.2f %s\n", f, e / 1e9, b / e, fl / 1e3, (e / 1e6) / fl, same }'
done
