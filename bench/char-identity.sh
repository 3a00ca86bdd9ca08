#!/usr/bin/env bash
# Whether 逐字 (--variant char) writes exactly what an earlier build's conversion wrote: each tree
# is copied twice, converted once by each harness, and the two copies and the two lists of
# outcomes are compared byte for byte. Prints one line a tree; exits 1 when any differs.
#
# Usage: bench/char-identity.sh OLD_HARNESS NEW_HARNESS TREE...
#   OLD_HARNESS  bench/quarnel-bench of the earlier build (its convert takes no --variant)
#   NEW_HARNESS  bench/quarnel-bench of this build
#   TREE         a folder, or an npm package's .tgz (unpacked first), to convert
set -euo pipefail

[ $# -ge 3 ] || { sed -n '6,9p' "$0" >&2; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
mkdir -m 700 "$XDG_STATE_HOME" "$XDG_CONFIG_HOME"
extensions=.asp,.js,.css,.htm,.html,.txt,.php,.cs,.py
differ=0
for tree in "$@"; do
    rm -rf "$work/source" "$work/old" "$work/new"
    if [ -f "$tree" ]; then
        mkdir "$work/source"
        tar -xzf "$tree" -C "$work/source"
    else
        cp -a "$tree" "$work/source"
    fi
    cp -a "$work/source" "$work/old"
    cp -a "$work/source" "$work/new"
    # The outcome lines, each path made relative; the summary line, which names the choice now,
    # is left out.
    "$old" convert --ext "$extensions" "$work/old" 2>/dev/null | sed '$d' |
        sed "s|^$work/old/||" >"$work/old.out"
    "$new" convert --variant char --ext "$extensions" "$work/new" 2>/dev/null | sed '$d' |
        sed "s|^$work/new/||" >"$work/new.out"
    files=$(find "$work/source" -type f | wc -l)
    rewritten=$(grep -c $'\trewritten$' "$work/new.out" || true)
    changed=$(diff -rq "$work/old" "$work/new" | wc -l || true)
    if [ "$changed" -eq 0 ] && cmp -s "$work/old.out" "$work/new.out"; then
        verdict="same bytes, same outcomes"
    else
        verdict="DIFFERENT: $changed files differ; outcomes $(cmp -s "$work/old.out" "$work/new.out" && echo same || echo differ)"
        differ=1
    fi
    printf '%-40s %7d files, %6d rewritten: %s\n' "$(basename "$tree")" "$files" "$rewritten" \
        "$verdict"
done
exit "$differ"
