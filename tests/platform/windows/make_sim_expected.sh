#!/usr/bin/env bash
# Writes what the Linux build's quarrow-sim prints for each case of
# sim_cases.sh on examples/domain.json into sim/NAME.out and its exit status
# into sim/NAME.status, and its trace of the walk over every server into
# sim/trace.txt.
#   make_sim_expected.sh [QUARROW_SIM_BINARY]    (build/quarrow-sim)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
sim=${1:-$root/build/quarrow-sim}
. "$here/sim_cases.sh"
mkdir -p "$here/sim"
while IFS='|' read -r name arguments; do
  IFS='|' read -r -a argv <<<"$arguments"
  status=0
  QUARROW_SIM="$root/examples/domain.json" "$sim" "${argv[@]}" >"$here/sim/$name.out" || status=$?
  echo "$status" >"$here/sim/$name.status"
done <<<"$sim_cases"
rm -f "$here/sim/trace.txt"
QUARROW_SIM="$root/examples/domain.json" QUARROW_SIM_TRACE="$here/sim/trace.txt" \
  QUARROW_FAN_OUT=1 "$sim" '*' '/SERVER:*' >/dev/null
