#!/usr/bin/env bash
# The command lists, converts and undoes exactly what the window does: its output against the
# harness's, which drives the real window offscreen, on the generated corpus, byte for byte and
# in order, and the trees the two conversions leave.
# Usage: against_window_test.sh QUARNEL QUARNEL_BENCH
set -u
quarnel=$1
bench=$2
failures=0
passes=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_STATE_HOME=$scratch/state XDG_CONFIG_HOME=$scratch/config QT_QPA_PLATFORM=offscreen

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Every file's name and bytes, in one line each.
sums() {
    (cd "$1" && find . -type f -print0 | sort -z | xargs -0 md5sum)
}

"$bench" corpus --files 1500 --seed 11 "$scratch/pristine" >/dev/null 2>&1 ||
    { echo "FAIL: no corpus"; exit 1; }
site=$scratch/site
cp -a "$scratch/pristine" "$site"
sums "$site" >"$scratch/pristine.sums"

# --- search, in every mode --------------------------------------------------------------
listed=0
for needle in 联系 的 着 后 var '</p>'; do
    for mode in "" "--utf8" "--ext .htm,.js" "--utf8 --ext .txt,.html,.php" "-0" \
        "-0 --utf8 --ext .asp,.css,.cs,.py" "--auto" "--auto --ignore-case --ext .htm,.txt" \
        "--word --more-ext .xml,.json --exclude about10,about113"; do
        # shellcheck disable=SC2086
        "$bench" search $mode "$site" "$needle" >"$scratch/window" 2>/dev/null
        # shellcheck disable=SC2086
        "$quarnel" search $mode "$site" "$needle" >"$scratch/command" 2>"$scratch/said"
        status=$?
        if ! cmp -s "$scratch/window" "$scratch/command"; then
            fail "search $mode '$needle': the command's list differs from the window's"
            diff <(tr '\0' '\n' <"$scratch/window") <(tr '\0' '\n' <"$scratch/command") | head -5
            continue
        fi
        want=1
        [ -s "$scratch/window" ] && want=0 && listed=$((listed + 1))
        if [ "$status" -ne "$want" ] || [ -s "$scratch/said" ]; then
            fail "search $mode '$needle': status $status (want $want), said: $(cat "$scratch/said")"
            continue
        fi
        passes=$((passes + 1))
    done
done
# Comparing empty lists proves nothing.
[ "$listed" -ge 30 ] || fail "only $listed searches found anything"

# --- convert, then undo: the window's, then the command's, on the same tree -------------
# The window's list ends in its summary line; the command says its summary apart. With -0 the
# summary comes after the last zero byte.
without_summary() {
    if [ "$1" = -0 ]; then
        python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.stdout.buffer.write(d[:d.rfind(b"\0") + 1])' "$2"
    else
        head -n -1 "$2"
    fi
}
for mode in "--ext .htm,.txt,.js" "-0 --ext .js,.asp,.htm,.html,.css,.txt,.php,.cs,.py" \
    "--variant char --ext .htm,.txt" "--variant tw --ext .htm,.txt" \
    "--variant hk --ext .txt,.js" "--variant twp --ext .htm,.js" \
    "--gbk --ext .htm,.txt,.asp --exclude about10"; do
    nul=
    [ "${mode%% *}" = -0 ] && nul=-0
    rm -rf "$site" && cp -a "$scratch/pristine" "$site"
    # shellcheck disable=SC2086
    "$bench" convert $mode "$site" >"$scratch/window" 2>/dev/null
    sums "$site" >"$scratch/window.sums"
    "$bench" undo $nul >"$scratch/window-undo" 2>/dev/null
    sums "$site" >"$scratch/undone.sums"
    cmp -s "$scratch/undone.sums" "$scratch/pristine.sums" || fail "$mode: the window's undo left changes"

    rm -rf "$site" && cp -a "$scratch/pristine" "$site"
    # shellcheck disable=SC2086
    "$quarnel" convert $mode "$site" >"$scratch/command" 2>"$scratch/said"
    status=$?
    without_summary "$nul" "$scratch/window" | cmp -s - "$scratch/command" ||
        fail "convert $mode: the command's outcomes differ from the window's"
    sums "$site" >"$scratch/command.sums"
    cmp -s "$scratch/command.sums" "$scratch/window.sums" ||
        fail "convert $mode: the command's tree differs from the window's"
    grep -qa 'rewritten' "$scratch/command" || fail "convert $mode: nothing rewritten"
    [ "$status" -eq 0 ] || fail "convert $mode: status $status"
    grep -q '^quarnel: 转换完成：改写 [1-9]' "$scratch/said" ||
        fail "convert $mode: summary: $(cat "$scratch/said")"

    "$quarnel" undo $nul >"$scratch/command-undo" 2>"$scratch/said"
    status=$?
    without_summary "$nul" "$scratch/window-undo" | cmp -s - "$scratch/command-undo" ||
        fail "undo after $mode: the command's outcomes differ from the window's"
    [ "$status" -eq 0 ] || fail "undo after $mode: status $status"
    # Every byte back.
    sums "$site" >"$scratch/undone.sums"
    cmp -s "$scratch/undone.sums" "$scratch/pristine.sums" ||
        fail "undo after $mode: the tree is not as it was"
    "$quarnel" undo >/dev/null 2>"$scratch/said"
    status=$?
    [ "$status" -eq 1 ] && grep -q '上次转换已经撤销' "$scratch/said" ||
        fail "a second undo: status $status, said $(cat "$scratch/said")"
    passes=$((passes + 1))
done

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
