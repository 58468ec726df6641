#!/usr/bin/env bash
# Checks what a user installs: the desktop entry validates; `cmake --install` into a staging
# prefix gives a program that runs end to end from its launcher (private X and sound servers,
# two generated tracks); the Debian package passes lintian without errors; the Windows zip
# holds AmbrixPrj.exe and its read-me. Build folders: build-pkg and build-pkg-win32.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${AMBRIX_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

scripts/install-deps.sh test lintian desktop-file-utils dpkg-dev unzip file

echo "== desktop entry"
desktop-file-validate packaging/ambrix.desktop

echo "== build and install into a staging prefix"
cmake -S . -B build-pkg -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAMBRIX_BACKEND=native \
      -DAMBRIX_LAYER=ON -DAMBRIX_TESTS=OFF -DAMBRIX_WERROR=ON
cmake --build build-pkg -j"$jobs"
stage="$work/stage"
cmake --install build-pkg --prefix "$stage"
for f in bin/AmbrixPrj bin/ambrix-launch share/applications/ambrix.desktop \
         share/icons/hicolor/32x32/apps/ambrix.png share/man/man1/AmbrixPrj.1.gz \
         share/man/man1/ambrix-launch.1.gz share/doc/ambrix/README.md share/doc/ambrix/LICENSE \
         share/doc/ambrix/doc/schedule.svg share/doc/ambrix/doc/window-corner.png \
         share/doc/ambrix/doc/error-box.png; do
  [ -f "$stage/$f" ] || { echo "missing from the installation: $f"; exit 1; }
done
desktop-file-validate "$stage/share/applications/ambrix.desktop"
# The entry starts a command that is installed, with the icon that is installed.
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$stage/share/applications/ambrix.desktop")
icon=$(sed -n 's/^Icon=//p' "$stage/share/applications/ambrix.desktop")
[ -x "$stage/bin/$exec_cmd" ] || { echo "the desktop entry runs $exec_cmd, not installed in bin"; exit 1; }
[ -f "$stage/share/icons/hicolor/32x32/apps/$icon.png" ] || { echo "no icon $icon.png"; exit 1; }
file "$stage/share/icons/hicolor/32x32/apps/$icon.png" | grep -q "PNG image data, 32 x 32" \
  || { echo "the icon is not a 32 px PNG"; exit 1; }
# The manual page must read without warnings.
if man --warnings -l "$stage/share/man/man1/AmbrixPrj.1.gz" 2>&1 >/dev/null | grep .; then
  echo "the manual page has warnings"; exit 1
fi
scripts/python3.sh packaging/installed_test.py "$stage"

echo "== Debian package"
rm -rf build-pkg/packages
(cd build-pkg && cpack -G DEB)
deb=$(ls build-pkg/packages/*.deb)
dpkg-deb --info "$deb"
# lintian exits non-zero on errors only (warnings are shown, not fatal).
lintian --fail-on error --display-info --tag-display-limit 0 "$deb"
echo "lintian: no errors"

echo "== Windows zip"
cmake -S . -B build-pkg-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAMBRIX_BACKEND=native -DAMBRIX_LAYER=ON \
      -DAMBRIX_TESTS=OFF -DAMBRIX_WERROR=ON
cmake --build build-pkg-win32 -j"$jobs"
rm -rf build-pkg-win32/packages
(cd build-pkg-win32 && cpack -G ZIP)
zip=$(ls build-pkg-win32/packages/*.zip)
unzip -l "$zip"
unzip -q "$zip" -d "$work/zip"
for f in AmbrixPrj.exe README.txt LICENSE.txt; do
  found=$(find "$work/zip" -name "$f")
  [ -n "$found" ] || { echo "$zip does not hold $f"; exit 1; }
done
file "$(find "$work/zip" -name AmbrixPrj.exe)" | grep -q "PE32 executable (GUI) Intel 80386" \
  || { echo "AmbrixPrj.exe in the zip is not a 32-bit Windows GUI program"; exit 1; }
grep -q "Soundtrack1.MP3" "$(find "$work/zip" -name README.txt)"
echo "packaging checks passed"
