#!/usr/bin/env bash
# Start-up cost: `quarrow *` against `who --ips` on the same login database of
# SESSIONS live terminal sessions (10), each led as an ssh login leaves it
# (the recorded process's child leads a session on the recorded terminal).
# Paired runs in an order that turns with every round; prints each one's
# median wall time and its spread, their ratio, and, where strace is
# installed, the shared libraries each loads, the system calls each makes
# and quarrow's calls by kind. 2,000 sessions stand for a busy shell server.
#
# The database is put where the C library reads its default one, inside a
# private mount namespace, so the machine's own file is never touched. Needs
# root (for unshare --mount and the mount). EXTRA idle processes more can be
# started for the time of the run, to stand for a busier server. The
# sessions' pseudo-terminals are the machine's own, as their leaders are:
# while they live, a test that counts on no process leading some pts/N here
# may see one.
#   bash bench/startup.sh [ROUNDS [QUARROW [EXTRA [SESSIONS]]]]
#                                          (500 rounds, build/quarrow, 0, 10)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-500}
quarrow=$(readlink -f "${2:-build/quarrow}")
extra=${3:-0}
sessions=${4:-10}

if [ "$(id -u)" != 0 ]; then
  echo "startup.sh needs root: it mounts the test database in a private mount namespace" >&2
  exit 1
fi
for tool in unshare mount who; do
  command -v "$tool" >/dev/null || { echo "startup.sh: $tool is missing" >&2; exit 1; }
done
if [ ! -x "$quarrow" ] || [ ! -x build/bench/quarrow_paired ] ||
   [ ! -x build/bench/quarrow_live_sessions ]; then
  cmake --workflow --preset default >/dev/null
fi

work=$(mktemp -d)
build/bench/quarrow_live_sessions "$work/utmp" "$sessions" > "$work/ready" &
helper=$!
idle=()
stop() {
  kill "$helper" "${idle[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT
for _ in $(seq "$extra"); do
  sleep 86400 &
  idle+=($!)
done
for _ in $(seq 6000); do
  grep -q ready "$work/ready" 2>/dev/null && break
  sleep 0.01
done
grep -q ready "$work/ready" || { echo "startup.sh: the sessions did not start" >&2; exit 1; }

{ cat bench/use-records.sh; cat <<'INSIDE'
set -euo pipefail
database=$1 rounds=$2 paired=$3 quarrow=$4 work=$5
use_records "$database"
echo "quarrow '*' prints $("$quarrow" '*' | grep -c '^TS Session ID'), who --ips $(who --ips | wc -l) sessions"
echo "A = quarrow '*', B = who --ips"
"$paired" "$rounds" "$quarrow" '*' -- who --ips
if command -v strace >/dev/null; then
  for name in quarrow who; do
    if [ "$name" = quarrow ]; then command=("$quarrow" '*'); else command=(who --ips); fi
    strace -f -qq -e trace=open,openat -o "$work/opens" "${command[@]}" >/dev/null
    strace -f -qq -c -o "$work/calls" "${command[@]}" >/dev/null
    libraries=$(grep -E '\.so[.0-9]*"' "$work/opens" | grep -vc ' = -1 ' || true)
    opens=$(grep -vc ' = -1 ' "$work/opens" || true)
    calls=$(awk '$NF == "total" {print $4}' "$work/calls")
    printf '%-8s %2d shared libraries loaded, %4d files opened, %5d system calls\n' \
      "$name" "$libraries" "$opens" "$calls"
    if [ "$name" = quarrow ]; then
      # The calls by kind, the most made first.
      awk '$NF != "total" && $4 ~ /^[0-9]+$/ {print $4, $NF}' "$work/calls" | sort -rn |
        head -8 | awk '{printf "%s%s %s", (NR > 1 ? ", " : "         "), $2, $1} END {print ""}'
    fi
  done
fi
INSIDE
} > "$work/inside.sh"
unshare --mount --propagation private bash "$work/inside.sh" "$work/utmp" "$rounds" \
  "$PWD/build/bench/quarrow_paired" "$quarrow" "$work"
echo "processes on this machine: $(ls /proc | grep -c '^[0-9]')"
