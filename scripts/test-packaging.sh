#!/usr/bin/env bash
# Checks what a user installs: the desktop entry validates; `cmake --install` into a staging
# prefix gives a program that runs end to end from its launcher (private X and sound servers,
# two generated tracks); the Debian package passes lintian without errors; the Windows zip
# holds AmbrixPrj.exe and its read-me. It packages the test command's own builds, build-test
# and build-test-win32 (scripts/common.sh): what is installed is what the suite tested.
#
#   scripts/test-packaging.sh          # make both builds, then check
#   scripts/test-packaging.sh run      # check the builds as they are (scripts/test.sh, which
#                                      # has made them and runs their suites meanwhile)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "${1:-all}" != run ]; then
  scripts/install-deps.sh test
  . scripts/common.sh
  build_native
  build_win32
fi

echo "== desktop entry"
desktop-file-validate packaging/ambrix.desktop

echo "== install into a staging prefix"
stage="$work/stage"
cmake --install build-test --prefix "$stage"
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
# Into a folder of this run's own: the suite of build-test-win32 makes its installer with
# CPack meanwhile, and cpack keeps its work beside what it makes.
cpack -G DEB --config build-test/CPackConfig.cmake -B "$work/deb" -D CPACK_OUTPUT_FILE_PREFIX="$work/deb" > "$work/cpack-deb.log" ||
  { cat "$work/cpack-deb.log"; exit 1; }
deb=$(ls "$work"/deb/*.deb)
dpkg-deb --info "$deb"
# lintian exits non-zero on errors only (warnings are shown, not fatal).
lintian --fail-on error --display-info --tag-display-limit 0 "$deb"
echo "lintian: no errors"

echo "== Windows zip"
cpack -G ZIP --config build-test-win32/CPackConfig.cmake -B "$work/zip-out" \
  -D CPACK_OUTPUT_FILE_PREFIX="$work/zip-out" > "$work/cpack-zip.log" ||
  { cat "$work/cpack-zip.log"; exit 1; }
zip=$(ls "$work"/zip-out/*.zip)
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
