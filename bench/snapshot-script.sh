#!/usr/bin/env bash
# The snapshot script that other servers run, run here by /bin/sh as a
# server of PROCESSES processes (177) would run it, on login databases of
# 20, 1,000 and 5,000 live user sessions (every record naming one running
# sleep, as compare-who.sh writes them): in mount and PID namespaces of its
# own, with a /proc and a devpts of their own (so that no process or
# terminal of this machine's counts), the records put in place as
# compare-who.sh puts them. Prints the median wall time of ROUNDS runs (9),
# the answer's size and its ratio to the records file's. SCRIPT measures
# another script (one saved from an older build) in place of the program's
# own. With XRDP=1 the server has xrdp's /run/xrdp (and no session of it),
# so that the script gathers what xrdp's sessions need too. Needs root.
#   [XRDP=1] snapshot-script.sh [ROUNDS] [PROCESSES] [SCRIPT]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-9}
processes=${2:-177}
for tool in build/bench/quarrow_snapshot_script build/bench/quarrow_make_utmp; do
  [ -x "$tool" ] || { echo "snapshot-script: build first (cmake --workflow --preset default)"; exit 2; }
done
[ "$(id -u)" = 0 ] || { echo "snapshot-script: needs root, for namespaces of its own"; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "${3:-}" ]; then
  cp "$3" "$work/script"
else
  build/bench/quarrow_snapshot_script >"$work/script"
fi
echo "script: $(wc -c <"$work/script") bytes; $processes processes"
printf '%-8s %-10s %-12s %s\n' records time answer ratio
unshare --mount --propagation private --pid --fork --mount-proc bash -c '
  set -euo pipefail
  . bench/use-records.sh
  work=$1 rounds=$2 processes=$3 xrdp=$4
  mount -t devpts -o newinstance devpts /dev/pts
  # The server: this shell, the sleeps, and the run of the script.
  for _ in $(seq $((processes - 3))); do sleep 3600 & done
  sleeper=$!
  for n in 20 1000 5000; do
    build/bench/quarrow_make_utmp "$work/records-$n" "$n" "$sleeper"
    [ -n "${mounted:-}" ] || { use_records "$work/records-$n"; mounted=1; }
    [ -z "$xrdp" ] || mkdir -p /run/xrdp
    cp "$work/records-$n" /var/run/utmp
    /bin/sh -s <"$work/script" >"$work/answer"
    for _ in $(seq "$rounds"); do
      start=$(date +%s%N)
      /bin/sh -s <"$work/script" >/dev/null
      echo $(($(date +%s%N) - start))
    done >"$work/times"
    median=$(sort -n "$work/times" | sed -n "$(((rounds + 1) / 2))p")
    size=$(wc -c <"$work/records-$n")
    answer=$(wc -c <"$work/answer")
    printf "%-8s %-10s %-12s %s\n" "$n" "$(awk -v ns="$median" "BEGIN { printf \"%.3f s\", ns / 1e9 }")" \
      "$answer B" "$(awk -v a="$answer" -v s="$size" "BEGIN { printf \"%.2f\", a / s }")"
  done' run "$work" "$rounds" "$processes" "${XRDP:-}"
