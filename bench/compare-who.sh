#!/usr/bin/env bash
# Times `quarrow *`, `who --ips` and `w -h -i` on the same login database of N
# live user sessions, N = 1,000, 10,000 and 100,000, and prints the median wall
# time and peak memory of each and the ratios quarrow/who.
#
# The database is put where the C library reads its default one, inside a
# private mount namespace, so the machine's own file is never touched. Needs
# root (for unshare --mount and the mount). QUARROW names another build of the
# tool to measure.
#   bash bench/compare-who.sh [ROUNDS [QUARROW]]     (7 rounds, build/quarrow)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
quarrow=$(readlink -f "${2:-build/quarrow}")

if [ "$(id -u)" != 0 ]; then
  echo "compare-who.sh needs root: it mounts the test database in a private mount namespace" >&2
  exit 1
fi
for tool in unshare mount who w; do
  command -v "$tool" >/dev/null || { echo "compare-who.sh: $tool is missing" >&2; exit 1; }
done
if [ ! -x "$quarrow" ] || [ ! -x build/bench/quarrow_measure ] ||
   [ ! -x build/bench/quarrow_make_utmp ]; then
  cmake --workflow --preset default >/dev/null
fi

work=$(mktemp -d)
sleep 86400 &
live=$!
trap 'kill "$live" 2>/dev/null; rm -rf "$work"' EXIT

# One round: each tool once, in an order that turns with the round.
{ cat bench/use-records.sh; cat <<'ROUNDS'
set -euo pipefail
database=$1 rounds=$2 out=$3 measure=$4 quarrow=$5
use_records "$database"
tools=(quarrow who w)
for round in $(seq "$rounds"); do
  for k in 0 1 2; do
    tool=${tools[$(( (k + round) % 3 ))]}
    case $tool in
      quarrow) line=$("$measure" "$quarrow" '*') ;;
      who) line=$("$measure" who --ips) ;;
      w) line=$("$measure" w -h -i) ;;
    esac
    echo "$tool $line" >> "$out"
  done
done
ROUNDS
} > "$work/rounds.sh"

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

printf '%-8s %-8s %12s %12s\n' N tool "median s" "peak KiB"
for n in 1000 10000 100000; do
  build/bench/quarrow_make_utmp "$work/utmp.$n" "$n" "$live"
  : > "$work/times.$n"
  unshare --mount --propagation private bash "$work/rounds.sh" "$work/utmp.$n" "$rounds" \
    "$work/times.$n" "$PWD/build/bench/quarrow_measure" "$quarrow"
  for tool in quarrow who w; do
    t=$(awk -v t="$tool" '$1 == t {print $2}' "$work/times.$n" | median)
    m=$(awk -v t="$tool" '$1 == t {print $3}' "$work/times.$n" | median)
    printf '%-8s %-8s %12s %12s\n' "$n" "$tool" "$t" "$m"
    eval "time_$tool=$t mem_$tool=$m"
  done
  awk -v n="$n" -v tq="$time_quarrow" -v tw="$time_who" -v mq="$mem_quarrow" -v mw="$mem_who" \
    'BEGIN {printf "%-8s quarrow/who: time %.2f, peak memory %.2f\n", n, tq / tw, mq / mw}'
done
