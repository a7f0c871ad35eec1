#!/usr/bin/env bash
# Prints a simulated domain for the benchmarks: SERVERS servers TS0 up, each
# of SESSIONS sessions numbered 1 up, every call on a server taking LATENCY
# ms; jsmith holds the first session of every server, u2 to uN the others,
# each with a client name and address.
#   bash bench/sim-domain.sh SERVERS SESSIONS LATENCY >domain.json
set -euo pipefail
servers=$1
sessions=$2
latency=$3
printf '{"domain": "CORP", "servers": ['
for ((s = 0; s < servers; s++)); do printf '%s"TS%d"' "$([ $s -gt 0 ] && echo ,)" "$s"; done
printf '], "hosts": {'
for ((s = 0; s < servers; s++)); do
  [ $s -gt 0 ] && printf ','
  printf '"TS%d": {"latency_ms": %d, "sessions": [' "$s" "$latency"
  for ((i = 1; i <= sessions; i++)); do
    [ $i -gt 1 ] && printf ','
    user=u$i; [ $i -eq 1 ] && user=jsmith
    printf '{"id": %d, "WTSUserName": "%s", "WTSWinStationName": "RDP-Tcp#%d", "WTSClientName": "PC%d", "WTSClientAddress": "10.0.%d.%d"}' \
      "$i" "$user" "$i" "$i" "$((s % 256))" "$((i % 256))"
  done
  printf ']}'
done
printf '}}\n'
