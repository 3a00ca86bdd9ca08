#!/usr/bin/env bash
# cmake --install puts the program, its desktop entry and its icon where desktops look.
# Usage: install_test.sh BUILD_DIR SCRATCH_DIR
set -u
build=$1
prefix=$2/prefix
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: install"; exit 1; }
failures=0
for f in bin/quarnel share/applications/quarnel.desktop share/icons/hicolor/scalable/apps/quarnel.svg; do
    [ -s "$prefix/$f" ] || { echo "FAIL: $f not installed"; failures=$((failures + 1)); }
done
[ -x "$prefix/bin/quarnel" ] || { echo "FAIL: bin/quarnel not executable"; failures=$((failures + 1)); }
entry=$prefix/share/applications/quarnel.desktop
desktop-file-validate "$entry" || { echo "FAIL: desktop entry invalid"; failures=$((failures + 1)); }
for line in "Exec=quarnel" "Icon=quarnel" "Categories=Utility;" "Type=Application"; do
    grep -qx "$line" "$entry" || { echo "FAIL: no '$line'"; failures=$((failures + 1)); }
done
rm -rf "$prefix"
[ "$failures" -eq 0 ] || exit 1
echo "installed as expected"
