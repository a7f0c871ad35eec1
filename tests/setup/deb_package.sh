#!/usr/bin/env bash
# Builds the Debian package from the release build in build/ and has lintian
# check it, which must report no error and no warning; then installs it, runs
# the installed tool and finds its manual page, and removes it again. Exits 77
# (skipped) without lintian; the installation needs root and is skipped
# without it, or when quarrow is installed already, since that installation is
# not this test's to replace.
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v lintian >/dev/null || { echo "deb package: skipped, needs lintian"; exit 77; }

rm -f build/quarrow_*_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/quarrow_*_*.deb)
# lintian warns when run as root, on its standard error; its findings are on
# standard output.
findings=$(lintian --fail-on error,warning "$deb" 2>/dev/null) ||
  { echo "deb package: lintian failed:"; printf '%s\n' "$findings"; exit 1; }
[ -z "$findings" ] || { echo "deb package: lintian reports:"; printf '%s\n' "$findings"; exit 1; }

[ "$(id -u)" -eq 0 ] || { echo "deb package: lintian is content; installing skipped, needs root"; exit 77; }
if dpkg-query -W -f='${Status}' quarrow 2>/dev/null | grep "install ok installed" >/dev/null; then
  echo "deb package: lintian is content; installing skipped, quarrow is installed already"; exit 77
fi
installed=
cleanup() { [ -z "$installed" ] || dpkg -r quarrow >/dev/null 2>&1 || true; }
trap cleanup EXIT

dpkg -i "$deb" >/dev/null
installed=1
dpkg-deb -f "$deb" Depends | grep libc6 >/dev/null || { echo "deb package: no computed dependencies"; exit 1; }
/usr/bin/quarrow '/?' | cmp -s - <(build/quarrow '/?') ||
  { echo "deb package: the installed quarrow /? differs from the build's"; exit 1; }
[ "$(man -w quarrow)" = /usr/share/man/man1/quarrow.1.gz ] ||
  { echo "deb package: man -w quarrow gave '$(man -w quarrow 2>&1)'"; exit 1; }

dpkg -r quarrow >/dev/null
installed=
[ ! -e /usr/bin/quarrow ] && [ ! -e /usr/share/man/man1/quarrow.1.gz ] &&
  [ ! -e /usr/share/doc/quarrow ] ||
  { echo "deb package: files left behind after removal"; exit 1; }
echo "deb package: $(basename "$deb") passed lintian, installed, ran, and was removed"
