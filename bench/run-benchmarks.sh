#!/usr/bin/env bash
# Every benchmark of the project side by side with the tools it is measured against, on a
# generated corpus with a warm page cache. Prints figures only; asserts nothing.
# Usage: bench/run-benchmarks.sh [BUILD_DIR] [FILES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
files=${2:-20000}
bench=$build/bench/quarnel-bench
work=$(mktemp -d /tmp/quarnel-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The conversions' journals beside the corpus (same file system, so originals are kept as
# links, as in a home folder) and away from the user's own.
export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config
corpus=$work/corpus
copy=$work/copy
extensions=.asp,.js,.css,.htm,.html,.txt,.php,.cs,.py
needle=QuarnelNeedle

echo "== The foundation and the table"
"$bench" time find recode walk trad

echo
echo "== Corpus"
"$bench" corpus --files "$files" --seed 1 "$corpus"
find "$corpus" -type f -exec cat {} + >/dev/null # warm the page cache

echo
echo "== Search: the same files as grep and rg?"
"$bench" search "$corpus" "$needle" 2>/dev/null | sort >"$work/ours"
grep -rlF "$needle" "$corpus" | sort >"$work/grep"
rg -j1 -lF -uuu "$needle" "$corpus" | sort >"$work/rg"
cmp -s "$work/ours" "$work/grep" && echo "same set as grep ($(wc -l <"$work/ours") files)" ||
    echo "DIFFERENT from grep"
cmp -s "$work/ours" "$work/rg" && echo "same set as rg" || echo "DIFFERENT from rg"
"$bench" search --utf8 "$corpus" "$needle" 2>/dev/null | sort >"$work/ours-utf8"
echo "UTF-8 mode: $(wc -l <"$work/ours-utf8") files; grep's others are GBK files"

echo
echo "== Search times"
hyperfine -N -w 1 -r 7 \
    "$bench search $corpus $needle" \
    "$bench search --utf8 $corpus $needle" \
    "grep -rlF $needle $corpus" \
    "rg -j1 -lF -uuu $needle $corpus" \
    "rg -lF -uuu $needle $corpus"

echo
echo "== Conversion against a plain in-place iconv rewrite (fresh copy each run)"
hyperfine -N -w 1 -r 5 --prepare "sh -c 'rm -rf $copy && cp -r $corpus $copy && sync'" \
    "$bench convert --ext $extensions $copy" \
    "$bench rewrite --ext $extensions $copy"
rm -rf "$copy" && cp -r "$corpus" "$copy"
"$bench" convert --ext "$extensions" "$copy" 2>&1 >"$work/converted" | grep -v XDG_RUNTIME
tail -n 1 "$work/converted"

echo
echo "== Preview of the largest file, and memory over ten previews of it"
largest_file=$(find "$corpus" -type f -printf '%s %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
for mode in "" --utf8; do
    # shellcheck disable=SC2086
    "$bench" preview $mode --repeat 10 "$largest_file" "$needle" 2>&1 | grep -v XDG_RUNTIME
done

echo
echo "== Peak memory and responsiveness"
largest=$(find "$corpus" -type f -printf '%s\n' | sort -n | tail -n 1)
mkdir -p "$work/empty"
idle=$(/usr/bin/time -f %M "$bench" search "$work/empty" "$needle" 2>&1 >/dev/null | tail -n 1)
for mode in "" --utf8; do
    # shellcheck disable=SC2086
    out=$(/usr/bin/time -f %M "$bench" search $mode "$corpus" "$needle" 2>&1 >/dev/null | grep -v XDG_RUNTIME)
    peak=$(echo "$out" | tail -n 1)
    echo "search ${mode:-(GBK)}: $(echo "$out" | head -n 1)"
    echo "  peak ${peak} KiB; budget: idle ${idle} KiB + 2.2 x largest file $((largest / 1024)) KiB = $((idle + largest * 22 / 10240)) KiB"
done
