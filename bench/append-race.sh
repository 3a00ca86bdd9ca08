#!/usr/bin/env bash
# Another program appends numbered lines to one file of a tree, each line with its own open,
# write and close (as a shell's >> does), every few milliseconds, while the conversion runs over
# the tree; then counts the lines that are not in the file. Prints figures only.
# Usage: bench/append-race.sh [BUILD_DIR] [RUNS] [FILES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-100}
files=${3:-1500}
bench=$build/bench/quarnel-bench
work=$(mktemp -d /tmp/quarnel-race-XXXXXX)
writer=
trap '[ -n "$writer" ] && kill "$writer" 2>/dev/null; rm -rf "$work"' EXIT

"$bench" corpus --files "$files" --seed 1 "$work/corpus" >/dev/null
middle=$(find "$work/corpus" -mindepth 1 -type d | sort | sed -n '5p')
middle=${middle#"$work/corpus"}

lost_total=0
runs_with_loss=0
declare -A outcomes=()
for run in $(seq 1 "$runs"); do
    rm -rf "$work/tree" "$work/stop" "$work/count"
    cp -r "$work/corpus" "$work/tree"
    log=$work/tree$middle/log.txt
    printf '\345\271\262\345\220\216 abc\n' >"$log" # 干后 abc: the conversion wants to rewrite it
    (
        i=0
        while [ ! -e "$work/stop" ]; do
            i=$((i + 1))
            echo "appended $i" >>"$log"
            sleep 0.00$((RANDOM % 5 + 1))
        done
        echo "$i" >"$work/count"
    ) &
    writer=$!
    "$bench" convert --ext .txt "$work/tree" 2>/dev/null >"$work/out"
    touch "$work/stop"
    wait "$writer"
    writer=
    written=$(cat "$work/count")
    seq 1 "$written" | sed 's/^/appended /' | sort >"$work/expected"
    grep -a '^appended ' "$log" | sort -u >"$work/got" || true
    lost=$(comm -23 "$work/expected" "$work/got" | wc -l)
    outcome=$(grep -F "$log" "$work/out" | cut -f2)
    appended=$((${appended:-0} + written))
    outcomes[$outcome]=$((${outcomes[$outcome]:-0} + 1))
    lost_total=$((lost_total + lost))
    [ "$lost" -eq 0 ] || runs_with_loss=$((runs_with_loss + 1))
done
echo "runs: $runs; lines appended: $appended; lines lost: $lost_total; runs that lost a line: $runs_with_loss"
for outcome in "${!outcomes[@]}"; do
    echo "  the appended file was listed $outcome in ${outcomes[$outcome]} runs"
done
