# shellcheck shell=bash
# What the benches of quarrow.exe under Wine share, sourced after the cd to
# the checkout: the Windows build and its stand-in wtsapi32.dll (exe,
# standin), and any other FILE, checked to be there; Wine (wine) and the
# build's prefix; in DIR, a servers file of SERVERS servers TS01 up, jsmith
# on every sixth (holders); the settings of a walk cleared and the
# stand-in's set, SESSIONS a server at MS ms a call; and summary FILE, the
# median, fastest and slowest of FILE's milliseconds, in seconds.
#   . bench/wine-standin.sh BENCH SERVERS SESSIONS MS DIR [FILE...]
# Needs the Windows build with its tests (cmake --workflow --preset
# windows-test), which builds the stand-in.
exe=build-windows/quarrow.exe
standin=build-windows/standin/wtsapi32.dll
for file in "$exe" "$standin" "${@:6}"; do
  [ -e "$file" ] || { echo "$1: $file is missing: cmake --workflow --preset windows-test"; exit 1; }
done
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine
export WINEPREFIX=$PWD/build-windows/wine-prefix WINEDEBUG=-all LANG=C.UTF-8

holders=
for i in $(seq -w 1 "$2"); do
  printf 'TS%s\r\n' "$i"
  [ $((10#$i % 6)) -ne 0 ] || holders=${holders:+$holders,}TS$i
done >"$5/servers"
unset QUARROW_DIRECTORY QUARROW_DEBUG QUARROW_FAN_OUT QUARROW_SESSION_FAN_OUT
export WINEDLLOVERRIDES=wtsapi32=n QUARROW_SERVERS="Z:$5/servers" \
  QUARROW_STANDIN_SESSIONS=$3 QUARROW_STANDIN_CALL_MS=$4 QUARROW_STANDIN_JSMITH=$holders

summary() {
  sort -n "$1" | awk '{ t[NR] = $1 } END {
    m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "%.3f s (%.3f to %.3f)", m / 1000, t[1] / 1000, t[NR] / 1000 }'
}
