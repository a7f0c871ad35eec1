#!/bin/sh
# The Wine prefix of the Windows tests made ready, and its server started:
#   wine_prefix.sh WINE WINESERVER
# A prefix ($WINEPREFIX) is made aside, under a name of its own, and renamed
# into place only once Wine has made it whole and its server has written it
# out; so a run stopped midway leaves nothing half made where the next run
# looks. A prefix without the mark of a whole one (one made before, or by
# hand) is made again. Without WINEPREFIX, Wine's own prefix is used as it
# is, for it is not the tests' to remake. Wine's server and helpers get no
# stream of this script's, so that no test waits on a pipe that they hold.
set -u
wine=${1:?usage: wine_prefix.sh WINE WINESERVER}
wineserver=${2:?usage: wine_prefix.sh WINE WINESERVER}
prefix=${WINEPREFIX:-}

quiet() { "$@" >/dev/null 2>&1 </dev/null; }
start() {
  # A server already running for the prefix serves as well.
  quiet "$wineserver" -p
  quiet "$wine" wineboot --init
}

if [ -z "$prefix" ]; then
  start
  exit
fi
mark=$prefix/.quarrow-whole
if [ ! -e "$mark" ]; then
  # What an earlier run stopped midway left aside.
  rm -rf "$prefix".making.* "$prefix".half.*
  aside=$prefix.making.$$
  mkdir -p "$aside" || exit 1
  if ! quiet env WINEPREFIX="$aside" "$wine" wineboot --init || ! quiet env WINEPREFIX="$aside" "$wineserver" -w ||
     [ ! -s "$aside/system.reg" ] || [ ! -d "$aside/drive_c/windows/system32" ]; then
    echo "wine_prefix: Wine did not make a whole prefix in $aside" >&2
    rm -rf "$aside"
    exit 1
  fi
  : >"$aside/.quarrow-whole"
  if [ -e "$prefix" ] || [ -L "$prefix" ]; then
    # The half-made one, with any server of its own, out of the way first.
    quiet "$wineserver" -k
    mv "$prefix" "$prefix.half.$$" || exit 1
    rm -rf "$prefix.half.$$"
  fi
  mv "$aside" "$prefix" || exit 1
fi
start
