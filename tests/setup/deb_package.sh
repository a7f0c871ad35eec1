#!/usr/bin/env bash
# Builds the Debian package from the release build in build/ and has lintian
# check it, which must report no error and no warning, and, pedantic, none of
# the hardening and strip findings; then installs it, runs the installed tool,
# has hardening-check (devscripts) pass it, finds its manual page, and removes
# it again. Exits 77 (skipped) without lintian or hardening-check; the
# installation needs root and is skipped without it, or when quarrow is
# installed already, since that installation is not this test's to replace.
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v lintian >/dev/null || { echo "deb package: skipped, needs lintian"; exit 77; }
command -v hardening-check >/dev/null ||
  { echo "deb package: skipped, needs hardening-check (devscripts)"; exit 77; }

rm -f build/quarrow_*_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/quarrow_*_*.deb)
# lintian warns when run as root, on its standard error; its findings are on
# standard output. Of the pedantic and informational ones, those of a
# hardening flag or strip step left out fail; any other is shown.
findings=$(lintian --pedantic -I --fail-on error,warning "$deb" 2>/dev/null) ||
  { echo "deb package: lintian failed:"; printf '%s\n' "$findings"; exit 1; }
if printf '%s\n' "$findings" |
   grep -E '^[EW]: |hardening-no-|binary-has-unneeded-section' >/dev/null; then
  echo "deb package: lintian reports:"; printf '%s\n' "$findings"; exit 1
fi
[ -z "$findings" ] || { echo "deb package: lintian notes, not failures:"; printf '%s\n' "$findings"; }

# The package's override of hardening-no-fortify-functions holds only for the
# unchecked calls that doc/debian/lintian-overrides explains: any other call
# of a function that the tag counts must be looked at, not overridden.
listed=/usr/share/lintian/data/binaries/hardened-functions
if [ -r "$listed" ]; then
  unpacked=$(mktemp -d)
  dpkg-deb -x "$deb" "$unpacked"
  unchecked=$(readelf --dyn-syms -W "$unpacked/usr/bin/quarrow" | awk '$7 == "UND" && $8 != "" {sub(/@.*/, "", $8); print $8}' |
    grep -vxE 'read|readlinkat|realpath|poll|gethostname|sprintf' | grep -xFf <(grep -v -e '^#' -e '^$' "$listed") | tr '\n' ' ' || true)
  rm -rf "$unpacked"
  [ -z "$unchecked" ] || {
    echo "deb package: quarrow calls unchecked: ${unchecked% } (see doc/debian/lintian-overrides)"; exit 1; }
else
  echo "deb package: the override's calls not checked: lintian has no $listed"
fi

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
# The linker marks a program for control-flow protection only when every
# object in it is marked. Where this compiler's own empty program comes out
# unmarked (Debian 12: the C library's Scrt1.o, crti.o and crtn.o are not,
# so neither is any of its programs), quarrow cannot be either, and only
# that check is left out.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build/CMakeCache.txt)
probe=$(mktemp -d)
printf 'int main() { return 0; }\n' >"$probe/empty.cpp"
left_out=()
if ! "$cxx" -fcf-protection "$probe/empty.cpp" -o "$probe/empty" 2>/dev/null ||
   ! readelf -n "$probe/empty" | grep 'x86 feature: IBT, SHSTK' >/dev/null; then
  left_out=(--nocfprotection)
  echo "deb package: control-flow protection not checked: $cxx marks no program with it here"
fi
rm -rf "$probe"
report=$(hardening-check "${left_out[@]}" /usr/bin/quarrow) ||
  { echo "deb package: hardening-check fails:"; printf '%s\n' "$report"; exit 1; }
[ "$(man -w quarrow)" = /usr/share/man/man1/quarrow.1.gz ] ||
  { echo "deb package: man -w quarrow gave '$(man -w quarrow 2>&1)'"; exit 1; }

dpkg -r quarrow >/dev/null
installed=
if [ -e /usr/bin/quarrow ] || [ -e /usr/share/man/man1/quarrow.1.gz ] || [ -e /usr/share/doc/quarrow ] ||
   [ -e /usr/share/lintian/overrides/quarrow ]; then
  echo "deb package: files left behind after removal"; exit 1
fi
echo "deb package: $(basename "$deb") passed lintian, installed, ran, and was removed"
