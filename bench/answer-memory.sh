#!/usr/bin/env bash
# A walk's peak resident memory when its servers send more than any answer
# may be: SERVERS servers at once, each a stand-in for ssh that sends BYTES
# bytes of zeros (0: without end), for ROUNDS rounds; prints each round's
# peak (quarrow_measure) and the median.
#
#   bash bench/answer-memory.sh [SERVERS [BYTES [ROUNDS [QUARROW]]]]    (64 200000000 5)
set -euo pipefail
cd "$(dirname "$0")/.."
servers=${1:-64}
bytes=${2:-200000000}
rounds=${3:-5}
quarrow=${4:-build/quarrow}
measure=build/bench/quarrow_measure
[ -x "$quarrow" ] && [ -x "$measure" ] ||
  { echo "answer-memory: build first: cmake --workflow --preset default" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
if [ "$bytes" = 0 ]; then
  printf '#!/bin/sh\nexec cat /dev/zero\n' >"$dir/ssh"
else
  printf '#!/bin/sh\nexec head -c %s /dev/zero\n' "$bytes" >"$dir/ssh"
fi
chmod +x "$dir/ssh"
for i in $(seq "$servers"); do echo "srv-$i"; done >"$dir/servers"
peaks=()
for round in $(seq "$rounds"); do
  read -r seconds kib < <(env QUARROW_SERVERS="$dir/servers" QUARROW_SSH_COMMAND="$dir/ssh" \
    QUARROW_FAN_OUT="$servers" "$measure" "$quarrow" '*' '/SERVER:*' || true)
  echo "round $round: peak $((kib / 1024)) MiB in $seconds s"
  peaks+=("$kib")
done
median=$(printf '%s\n' "${peaks[@]}" | sort -n | sed -n "$(((rounds + 1) / 2))p")
sent="$bytes bytes"
[ "$bytes" != 0 ] || sent="without end"
echo "answer-memory: $servers servers, each sending $sent: median peak $((median / 1024)) MiB"
