#!/usr/bin/env bash
# Builds the fuzzer (fuzz preset) and runs it for SECONDS (default 60) from the
# seed corpus. Fails on any finding: a crash, a sanitizer report, or a misuse
# of the platform; the input that found it is left in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d)
findings=build-fuzz/findings
mkdir -p "$findings"
trap 'rm -rf "$work"' EXIT
status=0
build-fuzz/fuzz/quarrow_fuzz -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/" \
  "$work" fuzz/corpus >"$work/log" 2>&1 || status=$?
grep -E '^(stat::|Done )' "$work/log" || true
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/log"
  echo "fuzzer: finding (exit $status); input in $findings/"
  exit 1
fi
echo "fuzzer: clean after $(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log") executions"
