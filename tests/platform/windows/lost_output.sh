#!/usr/bin/env bash
# quarrow.exe under Wine, in a walk whose second and third servers answer
# their session list only after 60 s (the tests' stand-in wtsapi32.dll),
# its output a pipe whose reader is gone: the first server's part cannot be
# written, and the run ends there with status 4, not after the servers in
# flight. The one bound on time is one that only a wait for a server breaks
# (the open's deadline is 55 s here).
#   lost_output.sh WINE QUARROW_EXE STANDIN_WTSAPI32_DLL
set -uo pipefail
wine=$1
exe=$2
standin=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# shellcheck source=tests/platform/windows/wine_run.sh
. "$(dirname "$0")/wine_run.sh"
standin_folder "$dir" "$exe" "$standin"
# A pipe whose reader has ended before the run starts.
exec {gone}> >(exit 0)
wait "$!"
start=$SECONDS
code=0
WINEDLLOVERRIDES=wtsapi32=n QUARROW_SERVERS="Z:$dir/servers" QUARROW_STANDIN_STALL=TS02,TS03 \
  QUARROW_STANDIN_STALL_SECONDS=60 QUARROW_CONNECT_TIMEOUT=30 \
  "$wine" "$dir/quarrow.exe" '*' '/SERVER:*' 1>&"$gone" 2>"$dir/err" || code=$?
took=$((SECONDS - start))
exec {gone}>&-
result=0
if [ "$code" != 4 ] || [ -s "$dir/err" ]; then
  echo "lost_output: exit status $code, not 4, and on standard error:"
  cat "$dir/err"
  result=1
fi
if [ "$took" -ge 30 ]; then
  echo "lost_output: the run ended ${took} s after it started, waiting for its servers"
  result=1
fi
[ "$result" -ne 0 ] || echo "lost_output: lost output ended the walk with status 4"
exit "$result"
