#!/usr/bin/env bash
# Counts the instructions of the program's own run (QuarrowMain, everything it
# calls included) per session or per server with valgrind's callgrind, which
# counts the same on a busy machine as on an idle one.
#   bash bench/count-instructions.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind >/dev/null || { echo "count-instructions.sh needs valgrind" >&2; exit 1; }
[ -x build/bench/quarrow_bench ] || cmake --workflow --preset default >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {  # BENCHMARK SIZE UNIT
  # One server at a time: a walk's other threads work outside QuarrowMain's
  # calls, so that with them its count would be the calling thread's share.
  QUARROW_FAN_OUT=1 valgrind --tool=callgrind --callgrind-out-file="$work/out" \
    build/bench/quarrow_bench \
    --benchmark_filter="^$1/$2\$" --benchmark_min_time=0.000001 >"$work/log" 2>&1
  local runs total
  runs=$(awk '/^BM_/ {print $6}' "$work/log")
  # Every function listed: by default the list stops at 99 % of the total,
  # which at some sizes comes before QuarrowMain.
  total=$(callgrind_annotate --inclusive=yes --threshold=100 "$work/out" | awk '/QuarrowMain/ && !done {gsub(",", "", $1); print $1; done = 1}')
  if [ -z "$total" ] || [ -z "$runs" ]; then
    echo "count-instructions.sh: no count for $1/$2" >&2
    exit 1
  fi
  printf '%-32s %8s %14s instructions, %8d per %s\n' "$1" "$2" "$total" \
    $((total / (runs * $2))) "$3"
}

for n in 1000 10000 100000; do count BM_AllSessionsOfOneServer "$n" session; done
for n in 10 100 1000 10000; do count BM_SearchAcrossServers/user "$n" server; done
for n in 10 100 1000 10000; do count BM_SearchAcrossServers/number "$n" server; done
