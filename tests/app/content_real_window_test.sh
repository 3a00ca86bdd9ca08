#!/usr/bin/env bash
# A search for a Chinese text in UTF-8 mode and its preview, in the real window under an X
# server, on UTF-8 pages that hold ©, — and · (which GB 2312 lacks). The search text goes into
# its box from the clipboard, as a user pastes it; what the window shows is read back through
# the clipboard. Every step waits for the state it needs, never for a fixed time.
# Usage (inside xvfb-run): content_real_window_test.sh QUARNEL ARTIFACT_DIR
set -u
quarnel=$1
artifacts=$2
mkdir -p "$artifacts"
failures=0
pid=
wid=
scratch=$(mktemp -d /tmp/quarnel-content.XXXXXX)
trap 'stop; rm -rf "$scratch"' EXIT
# Settings and journals of the test's own: the program remembers between starts.
export XDG_CONFIG_HOME=$scratch/config XDG_STATE_HOME=$scratch/state
export HOME=$scratch/home XDG_CACHE_HOME=$scratch/cache
mkdir -p "$HOME"

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

stop() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid" 2>/dev/null
    fi
}

# Client points of the controls at the window's first size (see runs_real_window_test.sh).
pathEdit="448 37"        # pathGroup 8,8 + 16,17, 848 x 24
utf8Check="904 144"      # 864,136, 80 x 16
searchEdit="188 188"     # searchGroup 8,160 + 96,16, 168 x 24
searchButton="298 188"   # searchGroup 8,160 + 266,16, 48 x 24
firstResultLine="60 216" # searchGroup 8,160 + 8,48
# Further along the same line: a click there right after one on firstResultLine is no
# double-click, which would open the file.
firstResultLineAgain="160 216"
codeView="642 338"       # contentGroup 328,160 + 4,18, 620 x 320

# Polls until "$@" succeeds, for at most 10 s.
wait_for() {
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

start() {
    "$quarnel" &
    pid=$!
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quarnel$' | head -n 1)
    if [ -z "$wid" ]; then
        fail "no window titled Quarnel appeared"
        return 1
    fi
    at_first_place() {
        # shellcheck disable=SC2034 # WINDOW and SCREEN come with the geometry and go unused
        local WIDTH HEIGHT X Y WINDOW SCREEN
        eval "$(xdotool getwindowgeometry --shell "$wid")"
        [ "${WIDTH}x${HEIGHT}+${X}+${Y}" = "960x554+476+248" ]
    }
    if ! wait_for at_first_place; then
        fail "the window is not at 960x554+476+248, where the clicks aim"
        return 1
    fi
    timeout 10 xdotool windowfocus --sync "$wid"
    has_focus() { [ "$(xdotool getwindowfocus)" = "$wid" ]; }
    wait_for has_focus || fail "the window did not get the focus"
}

# shellcheck disable=SC2086
click_at() {
    xdotool mousemove --window "$wid" $1 click 1
}

press() {
    xdotool key --delay 30 "$@"
}

screenshot() {
    import -window root -crop 960x554+476+248 "$artifacts/$1" || fail "no screenshot $1"
}

clipboard_is() {
    [ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "$1" ]
}

# Puts text on the clipboard and waits until another program reads it back.
put_on_clipboard() {
    printf '%s' "$1" | xclip -selection clipboard -i >/dev/null 2>&1
    wait_for clipboard_is "$1" || fail "the clipboard did not take '$1'"
}

# Copies what the focused control has selected (all of it with "all") into file $1; empty when
# nothing was copied. A marker on the clipboard first tells "nothing" from an earlier copy.
copy_focused_to() {
    local marker="quarnel-test-marker-$RANDOM"
    put_on_clipboard "$marker"
    if [ "${2:-}" = all ]; then
        press ctrl+a
    fi
    press ctrl+c
    copied() {
        timeout 5 xclip -o -selection clipboard >"$1" 2>/dev/null && [ "$(cat "$1")" != "$marker" ]
    }
    wait_for copied "$1" || : >"$1"
}

# The text of statusEdit, reached from resultList with Tab and left with Shift+Tab.
status_from_list() {
    press Tab
    copy_focused_to "$scratch/status" all
    press shift+Tab
    cat "$scratch/status"
}

hex() {
    od -An -tx1 -v "$1" | tr -d ' \n'
}

# --- The tree: UTF-8 pages no GB 2312 decoding could read, and a GBK one ----------------------
needle=中文
tree=$scratch/site
mkdir -p "$tree/sub"
printf '<p>网站首页 %s</p>\n<footer>© 2024 某公司 — 版权所有 · %s</footer>\n' "$needle" "$needle" \
    >"$tree/index.htm"
printf '\xef\xbb\xbf%s with a byte-order mark\n' "$needle" >"$tree/sub/bom.txt"
printf '// \xd6\xd0\xce\xc4 in GBK\n' >"$tree/sub/gbk.js"
printf 'body { color: #333 } /* © */\n' >"$tree/style.css"
expected_found=$(printf '%s\n' "$tree/index.htm" "$tree/sub/bom.txt" | sort)

if start; then
    click_at "$pathEdit"
    press ctrl+a
    xdotool type --delay 15 -- "$tree"
    put_on_clipboard "$needle"
    click_at "$searchEdit"
    press ctrl+a ctrl+v
    copy_focused_to "$scratch/typed" all
    [ "$(cat "$scratch/typed")" = "$needle" ] ||
        fail "searchEdit holds '$(cat "$scratch/typed")', not $needle"
    click_at "$utf8Check"
    click_at "$searchButton"

    # The list fills as the run goes; wait until its first line names a file of the tree.
    # The list has the focus (clicked once), and Home selects its first line as it fills.
    first_line_in_tree() {
        press Home
        first=$(status_from_list)
        [ "${first#"$tree"/}" != "$first" ]
    }
    click_at "$firstResultLine"
    wait_for first_line_in_tree || fail "after 查找 the list names no file under $tree"
    listed=$(
        click_at "$firstResultLineAgain"
        line=$(status_from_list)
        previous=
        for _ in $(seq 10); do
            [ "$line" = "$previous" ] && break
            echo "$line"
            previous=$line
            press Down
            line=$(status_from_list)
        done
    )
    got_found=$(echo "$listed" | sort)
    if [ "$got_found" != "$expected_found" ]; then
        fail "UTF-8 mode listed:"
        sed 's/^/    /' <<<"$got_found"
        echo "  expected the two UTF-8 files, the one with © included"
    fi

    # The preview of the page with the footer: the whole text in the pane, © and all.
    index=$(echo "$listed" | grep -n -x -F "$tree/index.htm" | cut -d: -f1)
    if [ -n "$index" ]; then
        click_at "$firstResultLine"
        for _ in $(seq 2 "$index"); do
            press Down
        done
        [ "$(status_from_list)" = "$tree/index.htm" ] || fail "line $index is not index.htm"
        click_at "$codeView"
        copy_focused_to "$scratch/preview" all
        cmp -s "$scratch/preview" "$tree/index.htm" ||
            fail "the preview holds $(hex "$scratch/preview"), expected $(hex "$tree/index.htm")"
        # F3 and Shift+F3 select the occurrences of the search text, each one in turn.
        press ctrl+Home
        for key in F3 F3 shift+F3; do
            press "$key"
            copy_focused_to "$scratch/hit"
            [ "$(cat "$scratch/hit")" = "$needle" ] ||
                fail "after $key the pane has '$(cat "$scratch/hit")' selected, not $needle"
        done
        screenshot content-preview.png
    else
        fail "index.htm is not in the list, so its preview was not checked"
    fi

    press Escape
    gone() { ! kill -0 "$pid" 2>/dev/null; }
    if wait_for gone; then
        wait "$pid"
        status=$?
        [ "$status" = 0 ] || fail "the program ended with status $status"
    else
        fail "Esc did not close the window"
    fi
fi

echo "screenshots: $artifacts"
if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all content checks in the real window passed"
