#!/usr/bin/env bash
# Fails when a C++ file drifts from the checked-in .clang-format, or when core/ makes system
# calls of its own: those belong to platform/.
set -eu
cd "$1"
files=$(find text platform core app bench tests tools -name '*.cpp' -o -name '*.h' 2>/dev/null)
clang-format --dry-run -Werror $files
echo "$(echo "$files" | wc -w) files formatted"
calls=$(grep -rE '#include <(fcntl|unistd|dirent|sys/file|sys/stat|sys/mman)\.h>' core/ || true)
if [ -n "$calls" ]; then
    echo "core/ includes system headers; move the calls to platform/:"
    echo "$calls"
    exit 1
fi
stats=$(grep -rn 'struct stat\b' core/*.h || true)
if [ -n "$stats" ]; then
    echo "core/'s headers name struct stat; pass platform's types:"
    echo "$stats"
    exit 1
fi
