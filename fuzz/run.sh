#!/usr/bin/env bash
# Builds the fuzzers (fuzz preset) and runs each for SECONDS (default 60) from
# its seeds: the whole program on simulated domains, then the decoder of what
# another server answers over ssh. Fails on any finding: a crash, a sanitizer
# report, or a misuse of the platform; the input that found it is left in
# build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d)
findings=build-fuzz/findings
mkdir -p "$findings"
trap 'rm -rf "$work"' EXIT

# fuzz NAME SEEDS...: one fuzzer's run, its new inputs kept apart in $work.
fuzz() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  local status=0
  "build-fuzz/fuzz/$name" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$work/$name" "$@" >"$work/$name.log" 2>&1 || status=$?
  grep -E '^(stat::|Done )' "$work/$name.log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/$name.log"
    echo "fuzzer $name: finding (exit $status); input in $findings/"
    exit 1
  fi
  echo "fuzzer $name: clean after $(sed -n 's/^stat::number_of_executed_units: *//p' \
    "$work/$name.log") executions"
}

fuzz quarrow_fuzz fuzz/corpus
bash fuzz/snapshot_seeds.sh "$work/snapshot-seeds"
fuzz quarrow_snapshot_fuzz "$work/snapshot-seeds"
