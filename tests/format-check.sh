#!/usr/bin/env bash
# Fails when a C++ file drifts from the checked-in .clang-format.
set -eu
cd "$1"
files=$(find text platform core app bench tests tools -name '*.cpp' -o -name '*.h' 2>/dev/null)
clang-format --dry-run -Werror $files
echo "$(echo "$files" | wc -w) files formatted"
