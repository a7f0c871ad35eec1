#!/usr/bin/env bash
# quarrow.exe under Wine, in a walk whose servers each take 20 s a call
# (the tests' stand-in wtsapi32.dll), ended by Ctrl-C: Wine hands the
# process's SIGINT to its console handlers as CTRL_C_EVENT. The walk ends
# at once, with the status that a POSIX shell shows for SIGINT (130), not
# after its servers, nor by Wine's default handler (status 0). The one
# bound on time is one that only a wait for a server breaks.
#   ctrl_c.sh WINE QUARROW_EXE STANDIN_WTSAPI32_DLL
set -uo pipefail
wine=$1
exe=$2
standin=$3
dir=$(mktemp -d)
run=
cleanup() {
  [ -z "$run" ] || kill -KILL "$run" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
# shellcheck source=tests/platform/windows/wine_run.sh
. "$(dirname "$0")/wine_run.sh"
standin_folder "$dir" "$exe" "$standin"
# With job control, so that the background run takes SIGINT as a run in the
# foreground does. Its first debug line tells that it has started, the
# handler with it.
set -m
WINEDLLOVERRIDES=wtsapi32=n QUARROW_SERVERS="Z:$dir/servers" QUARROW_STANDIN_CALL_MS=20000 \
  QUARROW_DEBUG=1 "$wine" "$dir/quarrow.exe" '*' '/SERVER:*' >"$dir/out" 2>"$dir/err" &
run=$!
set +m
for _ in $(seq 600); do
  grep -q '^quarrow: server list' "$dir/err" && break
  sleep 0.1
done
grep -q '^quarrow: server list' "$dir/err" || { echo "ctrl_c: the walk did not start:"; cat "$dir/err"; exit 1; }
kill -INT "$run"
for _ in $(seq 100); do
  kill -0 "$run" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$run" 2>/dev/null; then
  echo "ctrl_c: the walk did not end within 10 s of Ctrl-C"
  exit 1
fi
code=0
wait "$run" || code=$?
run=
if [ "$code" != 130 ]; then
  echo "ctrl_c: exit status $code, not 130"
  exit 1
fi
echo "ctrl_c: Ctrl-C ended the walk with status 130"
