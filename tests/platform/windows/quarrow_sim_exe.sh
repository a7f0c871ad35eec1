#!/usr/bin/env bash
# quarrow-sim.exe under Wine on examples/domain.json, named by its Unix path:
# for every case of sim_cases.sh the bytes that the Linux build prints but
# for "\r\n" line ends in the text report, and its exit status, one server at
# a time and 32 at once, and the same trace.
#   quarrow_sim_exe.sh WINE QUARROW_SIM_EXE
set -euo pipefail
wine=$1
exe=$2
here=$(cd "$(dirname "$0")" && pwd)
domain=$(cd "$here/../../.." && pwd)/examples/domain.json
. "$here/sim_cases.sh"
. "$here/wine_run.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

result=0
while IFS='|' read -r name arguments; do
  IFS='|' read -r -a argv <<<"$arguments"
  case $name in
    json-*) cp "$here/sim/$name.out" "$dir/expected" ;;
    *) sed 's/$/\r/' <"$here/sim/$name.out" >"$dir/expected" ;;
  esac
  for fan_out in 1 32; do
    QUARROW_SIM=$domain QUARROW_FAN_OUT=$fan_out wine_run "$dir/out" "$dir/err" "$exe" "${argv[@]}"
    if ! cmp -s "$dir/expected" "$dir/out" || [ -s "$dir/err" ] ||
       [ "$status" != "$(cat "$here/sim/$name.status")" ]; then
      echo "quarrow-sim.exe: $name at fan-out $fan_out differs (exit status $status):"
      diff <(od -c "$dir/expected") <(od -c "$dir/out") | head -20 || true
      cat "$dir/err"
      result=1
    fi
  done
done <<<"$sim_cases"

QUARROW_SIM=$domain QUARROW_SIM_TRACE=$dir/trace QUARROW_FAN_OUT=1 \
  wine_run "$dir/out" "$dir/err" "$exe" '*' '/SERVER:*'
if ! cmp -s "$here/sim/trace.txt" "$dir/trace"; then
  echo "quarrow-sim.exe: the trace differs:"
  diff "$here/sim/trace.txt" "$dir/trace" | head -20 || true
  result=1
fi
[ "$result" -ne 0 ] || echo "quarrow-sim.exe: every case printed what the Linux build prints"
exit "$result"
