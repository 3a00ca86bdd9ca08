#!/usr/bin/env bash
# Makes the .deb from the build as it stands, for the package tests that follow.
# Usage: make_package.sh BUILD_DIR OUT_DIR
set -eu
build=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log"; exit 1; }
ls "$out"/quarnel_*.deb
