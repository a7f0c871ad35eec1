#!/usr/bin/env bash
# Builds the Debian package from the release build in build/, installs it,
# runs the installed tool and finds its manual page, then removes it again.
# Needs root; exits 77 (skipped) without it, or when quarrow is installed
# already, since that installation is not this test's to replace.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ "$(id -u)" -eq 0 ] || { echo "deb package: skipped, needs root"; exit 77; }
if dpkg-query -W -f='${Status}' quarrow 2>/dev/null | grep -q "install ok installed"; then
  echo "deb package: skipped, quarrow is installed already"; exit 77
fi

(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/quarrow_*_*.deb)
installed=
cleanup() { [ -z "$installed" ] || dpkg -r quarrow >/dev/null 2>&1 || true; }
trap cleanup EXIT

dpkg -i "$deb" >/dev/null
installed=1
dpkg-deb -f "$deb" Depends | grep -q libc6 || { echo "deb package: no computed dependencies"; exit 1; }
/usr/bin/quarrow '/?' | cmp -s - <(build/quarrow '/?') ||
  { echo "deb package: the installed quarrow /? differs from the build's"; exit 1; }
[ "$(man -w quarrow)" = /usr/share/man/man1/quarrow.1 ] ||
  { echo "deb package: man -w quarrow gave '$(man -w quarrow 2>&1)'"; exit 1; }

dpkg -r quarrow >/dev/null
installed=
[ ! -e /usr/bin/quarrow ] && [ ! -e /usr/share/man/man1/quarrow.1 ] ||
  { echo "deb package: files left behind after removal"; exit 1; }
echo "deb package: $(basename "$deb") installed, ran, and was removed"
