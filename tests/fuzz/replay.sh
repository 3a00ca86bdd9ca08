#!/usr/bin/env bash
# Runs one fuzz target once over every input it keeps: its corpus and every crash it ever
# found. No mutation, so the run is the same each time; any finding fails it.
# Usage: replay.sh FUZZER TARGET_DIR
set -euo pipefail
fuzzer=$1
dir=$2
inputs=()
for kept in "$dir/corpus" "$dir/crashes"; do
    if [ -d "$kept" ]; then
        inputs+=("$kept")
    fi
done
if [ ${#inputs[@]} -eq 0 ]; then
    echo "no inputs kept in $dir" >&2
    exit 1
fi
# A finding's own input is already kept; nothing is written beside the test.
artifacts=$(mktemp -d)
trap 'rm -rf "$artifacts"' EXIT
"$fuzzer" -runs=0 -seed=1 -artifact_prefix="$artifacts/" "${inputs[@]}"
