#!/usr/bin/env bash
# The Windows zip, made from the windows build: quarrow.exe imports only
# system DLLs, the zip holds it stripped, its README.txt and the licence as
# plain text with CRLF line ends, the programs are marked for ASLR and DEP,
# and the quarrow.exe taken out of it runs under Wine as the built one does.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x build-windows/quarrow.exe ] || cmake --workflow --preset windows-test >/dev/null
(cd build-windows && cpack -G ZIP >/dev/null)
# The tool needs no DLL beyond the system's.
imports=$(x86_64-w64-mingw32-objdump -p build-windows/quarrow.exe | sed -n 's/^\tDLL Name: //p' |
  tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
for dll in $imports; do
  case $dll in
    kernel32.dll | msvcrt.dll | netapi32.dll | wldap32.dll | ws2_32.dll | wtsapi32.dll) ;;
    *) echo "windows zip: quarrow.exe imports $dll"; exit 1 ;;
  esac
done
zip=build-windows/quarrow-1.0.0-windows-x86_64.zip
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
listed=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
[ "$listed" = "LICENSE.txt README.txt quarrow.exe " ] ||
  { echo "windows zip: it holds $listed"; exit 1; }
(cd "$dir" && cmake -E tar xf "$OLDPWD/$zip")
x86_64-w64-mingw32-objdump -t "$dir/quarrow.exe" | grep -x 'no symbols' >/dev/null ||
  { echo "windows zip: its quarrow.exe is not stripped"; exit 1; }

# The texts: every line ended by CR LF, ASCII alone, the version filled in.
for text in README.txt LICENSE.txt; do
  if LC_ALL=C grep -q -v $'\r$' "$dir/$text"; then
    echo "windows zip: $text has lines without CR LF"; exit 1
  fi
  if LC_ALL=C grep -n -E $'[^\t\r -~]|@[A-Z_]+@' "$dir/$text"; then
    echo "windows zip: $text has a character past ASCII, or a name left unfilled"; exit 1
  fi
done
grep -F "Quarrow $(sed -n 's/^project(Quarrow VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt) for Windows" \
  "$dir/README.txt" >/dev/null || { echo "windows zip: README.txt does not name this version"; exit 1; }

# ASLR and DEP, read off the PE header: the optional header's
# DllCharacteristics has HIGH_ENTROPY_VA (0x20), DYNAMIC_BASE (0x40) and
# NX_COMPAT (0x100), and the image keeps its base relocations (no
# RELOCS_STRIPPED, 0x1, among the file's characteristics, and a base
# relocation table), without which Windows cannot move it.
number() {  # FILE OFFSET BYTES: the little-endian unsigned number there
  od -An -t "u$3" -j "$2" -N "$3" --endian=little "$1" | tr -d ' '
}
for exe in "$dir/quarrow.exe" build-windows/quarrow-sim.exe; do
  [ -e "$exe" ] || continue
  name=$(basename "$exe")
  pe=$(number "$exe" 60 4)
  if [ "$(number "$exe" 0 2)" != 23117 ] || [ "$(number "$exe" "$pe" 4)" != 17744 ] ||
     [ "$(number "$exe" $((pe + 24)) 2)" != 523 ]; then
    echo "windows zip: $name has no PE32+ header"; exit 1
  fi
  file_flags=$(number "$exe" $((pe + 22)) 2)
  dll_flags=$(number "$exe" $((pe + 24 + 70)) 2)
  relocations=$(number "$exe" $((pe + 24 + 112 + 5 * 8 + 4)) 4)
  for flag in 32:HIGH_ENTROPY_VA 64:DYNAMIC_BASE 256:NX_COMPAT; do
    (( dll_flags & ${flag%%:*} )) ||
      { printf 'windows zip: %s lacks %s (DllCharacteristics 0x%04x)\n' "$name" "${flag#*:}" "$dll_flags"; exit 1; }
  done
  if (( file_flags & 1 )) || [ "$relocations" -eq 0 ]; then
    echo "windows zip: $name has no base relocations, so ASLR cannot move it"; exit 1
  fi
done
export WINEPREFIX=$PWD/build-windows/wine-prefix WINEDEBUG=-all LANG=C.UTF-8
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine
"$wine" "$dir/quarrow.exe" '/?' >"$dir/from-zip" </dev/null 2>/dev/null
"$wine" build-windows/quarrow.exe '/?' >"$dir/built" </dev/null 2>/dev/null
cmp -s "$dir/from-zip" "$dir/built" || { echo "windows zip: its quarrow.exe prints otherwise"; exit 1; }
"$(dirname "$wine")/wineserver" -k 2>/dev/null || true
echo "windows zip: $zip holds quarrow.exe (importing ${imports% }; ASLR, DEP), README.txt and LICENSE.txt, and runs"
