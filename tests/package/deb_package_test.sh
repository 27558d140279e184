#!/usr/bin/env bash
# Packages the build with cpack, then checks the .deb as a user's machine
# would meet it: its declared dependencies, its files, and the unpacked panel
# finding its libraries (refused by a simulator without controller 0, it must
# end with the library's code, -1 as 255, not with a loader failure, 1).
set -u
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.txt" 2>&1 ||
  { cat "$scratch/cpack.txt"; fail "cpack failed"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libsdl2-2.0-0 libqcustomplot2.1-qt6; do
  [[ ",$depends" =~ [,\ ]$package[\ ,\(]|[,\ ]$package$ ]] || fail "Depends lacks $package: $depends"
done

root="$scratch/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
for f in usr/bin/axispanel usr/bin/stickjog usr/bin/zqtrace usr/lib/libZQAPI32.so usr/lib/libZQDLG32.so \
         usr/share/applications/axispanel.desktop usr/share/applications/stickjog.desktop \
         usr/share/icons/hicolor/scalable/apps/axispanel.svg usr/share/icons/hicolor/scalable/apps/stickjog.svg; do
  [ -f "$root/$f" ] || fail "the package lacks $f"
done
for program in axispanel stickjog zqtrace; do
  missing=$(ldd "$root/usr/bin/$program" | grep "not found")
  [ -z "$missing" ] || fail "$program needs libraries no package provides: $missing"
done

printf '[controller 1]\naxes = 0\n' >"$scratch/cards.ini"
env -u ZQAPI32_LIBRARY -u ZQDLG32_LIBRARY ZQSIM_CONFIG="$scratch/cards.ini" AXISPANEL_UNATTENDED=1 \
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/axispanel" 2>"$scratch/err.txt"
status=$?
grep -q "Error opening motion controller at ID #0" "$scratch/err.txt" && [ "$status" -eq 255 ] ||
  { cat "$scratch/err.txt"; fail "the unpacked axispanel ended with $status"; }
echo "1 passed, 0 failed"
