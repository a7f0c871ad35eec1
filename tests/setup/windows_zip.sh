#!/usr/bin/env bash
# The Windows zip, made from the windows build: quarrow.exe imports only
# system DLLs, the zip holds it stripped, the README and the licence, and the
# quarrow.exe taken out of it runs under Wine as the built one does.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x build-windows/quarrow.exe ] || cmake --workflow --preset windows-test >/dev/null
(cd build-windows && cpack -G ZIP >/dev/null)
# The tool needs no DLL beyond the system's.
imports=$(x86_64-w64-mingw32-objdump -p build-windows/quarrow.exe | sed -n 's/^\tDLL Name: //p' |
  tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
for dll in $imports; do
  case $dll in
    kernel32.dll | msvcrt.dll | netapi32.dll | wldap32.dll | wtsapi32.dll) ;;
    *) echo "windows zip: quarrow.exe imports $dll"; exit 1 ;;
  esac
done
zip=build-windows/quarrow-1.0.0-windows-x86_64.zip
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
listed=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
[ "$listed" = "LICENSE README.md quarrow.exe " ] ||
  { echo "windows zip: it holds $listed"; exit 1; }
(cd "$dir" && cmake -E tar xf "$OLDPWD/$zip")
x86_64-w64-mingw32-objdump -t "$dir/quarrow.exe" | grep -x 'no symbols' >/dev/null ||
  { echo "windows zip: its quarrow.exe is not stripped"; exit 1; }
export WINEPREFIX=$PWD/build-windows/wine-prefix WINEDEBUG=-all LANG=C.UTF-8
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine
"$wine" "$dir/quarrow.exe" '/?' >"$dir/from-zip" </dev/null 2>/dev/null
"$wine" build-windows/quarrow.exe '/?' >"$dir/built" </dev/null 2>/dev/null
cmp -s "$dir/from-zip" "$dir/built" || { echo "windows zip: its quarrow.exe prints otherwise"; exit 1; }
"$(dirname "$wine")/wineserver" -k 2>/dev/null || true
echo "windows zip: $zip holds quarrow.exe (importing ${imports% }), README.md and LICENSE, and runs"
