#!/usr/bin/env bash
# The README's main command on a machine that has only CMake and a compiler:
# with every optional package hidden, configure still succeeds, names each
# part it leaves out, and the tool builds and runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

cmake --preset default -B "$dir" -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON \
  >"$dir/configure.log"
for line in "quarrow-sim, the fuzzer and the benchmarks: not built, needs nlohmann-json3-dev" \
            "the unit and whole-process tests: not built, needs libgtest-dev"; do
  grep -qxF -- "-- $line" "$dir/configure.log" || {
    echo "bare build: configure did not say: $line"; cat "$dir/configure.log"; exit 1; }
done
cmake --build "$dir" -j 8 >/dev/null
[ ! -e "$dir/quarrow-sim" ] || { echo "bare build: quarrow-sim was built without its JSON library"; exit 1; }

status=0
"$dir/quarrow" '*' >"$dir/out" || status=$?
printf '\nProcess ALL Sessions on current server... \n\n' >"$dir/heading"
if [ "$status" -ne 0 ] || ! cmp -s -n "$(stat -c %s "$dir/heading")" "$dir/heading" "$dir/out" ||
   grep -q 'Error getting domain name' "$dir/out"; then
  echo "bare build: quarrow '*' exited $status and printed:"; cat "$dir/out"; exit 1
fi
echo "bare build: quarrow built and ran with CMake and a compiler alone"
