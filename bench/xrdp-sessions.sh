#!/usr/bin/env bash
# quarrow '*' on this computer with SESSIONS xrdp sessions (50) against one
# with none, xrdp running in both (its /run/xrdp there): in mount and PID
# namespaces of its own, with a /proc of their own and PROCESSES processes
# in all (177), and no login records. Each session is a holder as xrdp 0.9
# keeps it (a root process named xrdp-sesman) with an X server's child
# (argument ":N") and a program; no client connects, so each is
# disconnected, and the logs are absent. Prints the median wall time of
# ROUNDS runs (21) of the text and of the JSON listing. Needs root.
#   xrdp-sessions.sh [ROUNDS] [SESSIONS] [PROCESSES]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-21}
sessions=${2:-50}
processes=${3:-177}
[ -x build/quarrow ] || { echo "xrdp-sessions: build first (cmake --workflow --preset default)"; exit 2; }
[ "$(id -u)" = 0 ] || { echo "xrdp-sessions: needs root, for namespaces of its own"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\ntail ":$1" -f /dev/null >/dev/null 2>&1 &\nsleep 3600 &\nwait\n' >"$work/xrdp-sesman"
chmod +x "$work/xrdp-sesman"
unshare --mount --propagation private --pid --fork --mount-proc bash -c '
  set -euo pipefail
  work=$1 rounds=$2 sessions=$3 processes=$4
  mount -t tmpfs tmpfs /run
  mkdir /run/xrdp
  # median COMMAND...: the median wall time of the rounds, in seconds.
  median() {
    for _ in $(seq "$rounds"); do
      start=$(date +%s%N)
      "$@" >/dev/null
      echo $(($(date +%s%N) - start))
    done | sort -n | sed -n "$(((rounds + 1) / 2))p" | awk "{ printf \"%.4f s\", \$1 / 1e9 }"
  }
  for _ in $(seq $((processes - 3 - 3 * sessions))); do sleep 3600 & done
  printf "%-10s %-12s %s\n" sessions text json
  printf "%-10s %-12s %s\n" none "$(median build/quarrow "*")" "$(median build/quarrow --json "*")"
  for i in $(seq "$sessions"); do "$work/xrdp-sesman" $((9 + i)) & done
  for _ in $(seq 100); do
    [ "$(build/quarrow --json "*" | grep -c xrdp:)" = "$sessions" ] && break
    sleep 0.05
  done
  printf "%-10s %-12s %s\n" "$sessions" "$(median build/quarrow "*")" "$(median build/quarrow --json "*")"
' run "$work" "$rounds" "$sessions" "$processes"
