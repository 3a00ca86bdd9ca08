#!/usr/bin/env bash
# Runs every fuzz target for real, a few at a time, and keeps what they find: inputs that reach
# new code are merged into the target's corpus, and every crash lands in its crashes/ folder.
# Not a test: it takes as long as it is told to. The test command only replays what is kept.
# Usage: tests/fuzz/run-fuzzers.sh SECONDS_PER_TARGET [JOBS] [TARGET...]
#   JOBS: how many run at once (default 4); TARGET: recoding, find_text, ... (default all)
# The fuzz build is made in build-fuzz/ (or $QUARNEL_FUZZ_BUILD_DIR) when it is missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:?usage: run-fuzzers.sh SECONDS_PER_TARGET [JOBS] [TARGET...]}
jobs=${2:-4}
shift $(($# >= 2 ? 2 : 1))
build=${QUARNEL_FUZZ_BUILD_DIR:-$top/build-fuzz}
fuzz=$top/tests/fuzz

QUARNEL_BUILD_DIR=$build "$top/scripts/build" -DQUARNEL_FUZZ=ON -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for binary in "$build"/tests/fuzz/fuzz_*; do
        if [ -f "$binary" ] && [ -x "$binary" ]; then
            targets+=("${binary##*/fuzz_}")
        fi
    done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
logs=$build/fuzz-logs
mkdir -p "$logs"

run() {
    local name=$1 dir=$fuzz/$1
    mkdir -p "$dir/corpus" "$dir/crashes" "$work/$name"
    # New inputs go to the first folder; the kept corpus is read, not written. In a child
    # process of its own each time, so that a crash is kept and the fuzzing goes on.
    "$build/tests/fuzz/fuzz_$name" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -artifact_prefix="$dir/crashes/" "$work/$name" "$dir/corpus" >"$logs/$name.log" 2>&1 || true
    # Only what reaches code the corpus does not yet reach is added to it.
    "$build/tests/fuzz/fuzz_$name" -merge=1 "$dir/corpus" "$work/$name" >"$logs/$name.merge.log" 2>&1
}

running=0
for name in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    run "$name" &
    running=$((running + 1))
done
wait || true

printf '%-18s %8s %12s %8s %8s\n' target seconds executions corpus crashes
for name in "${targets[@]}"; do
    # The last report of the fork's parent: "#EXECUTIONS: cov: ... time: SECONDSs ...".
    last=$(grep -E '^#[0-9]+: cov:' "$logs/$name.log" | tail -1)
    executions=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
    elapsed=$(sed -nE 's/.* time: ([0-9]+)s.*/\1/p' <<<"$last")
    corpus=$(find "$fuzz/$name/corpus" -type f | wc -l)
    crashes=$(find "$fuzz/$name/crashes" -type f | wc -l)
    printf '%-18s %8s %12s %8s %8s\n' "$name" "${elapsed:-?}" "${executions:-?}" "$corpus" \
        "$crashes"
done
echo "logs in $logs"
