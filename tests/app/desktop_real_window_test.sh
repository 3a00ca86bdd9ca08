#!/usr/bin/env bash
# The window on a desktop with a window manager (openbox), driven with xdotool and read back
# through the clipboard as a user would see it: stopping a conversion, the question before
# closing during one, undoing a conversion (whole, with a file changed since, after the
# program was killed in the middle, after it was closed in the middle), the folder picker's
# cancel, what is remembered from one start to the next, the minimum size held while the
# window is dragged, and screenshots in a dark palette and at an 11-point desktop font.
# With small-screen, only the window at scale factor 2 on a screen too small for the form.
# Usage (inside xvfb-run): desktop_real_window_test.sh QUARNEL WORK_DIR ARTIFACT_DIR [small-screen]
# shellcheck disable=SC2016 # wait_until evaluates its single-quoted conditions afresh each time
set -u
quarnel=$1
workdir=$2
artifacts=$3
mode=${4:-full}
mkdir -p "$artifacts" "$workdir"
failures=0
pid=
wid=
wm=
scratch=$(mktemp -d "$workdir/desktop-test.XXXXXX")
# The program runs with the rename gate preloaded (rename_gate_preload.cpp), so that a
# conversion is held between two files while the test clicks and presses keys.
gate_lib=${QUARNEL_RENAME_GATE_LIB:?the build sets it: the rename gate to preload}
gate=$scratch/rename-gate
# A program built with AddressSanitizer wants its runtime loaded before anything else.
asan_runtime=$(ldd "$quarnel" | awk '/libasan/ { print $3 }')
preload=${asan_runtime:+$asan_runtime:}$gate_lib
export XDG_STATE_HOME=$scratch/state XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_STATE_HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
# A home of its own, where the window manager and the session bus leave their files.
export HOME=$scratch/home XDG_CACHE_HOME=$scratch/cache
mkdir -p "$HOME"
configs=0

cleanup() {
    stop
    if [ -n "$wm" ] && kill -0 "$wm" 2>/dev/null; then
        kill "$wm"
        wait "$wm" 2>/dev/null
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Settings of a start of their own, so that nothing remembered leaks from one check to the next.
fresh_config() {
    configs=$((configs + 1))
    export XDG_CONFIG_HOME=$scratch/config$configs
    mkdir -p "$XDG_CONFIG_HOME"
}

# Polls the command until it succeeds, at most $1 times, a tenth of a second apart.
wait_for() {
    local tries=$1
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

# The same for a shell condition, evaluated afresh each time.
wait_until() {
    local tries=$1
    shift
    for _ in $(seq "$tries"); do
        eval "$*" && return 0
        sleep 0.1
    done
    eval "$*"
}

wm_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# Openbox gives up at once when it cannot open the display, as happened now and then on a busy
# machine although the program's window opened on it fine: it is started again then.
start_wm() {
    for _ in 1 2 3; do
        openbox --config-file /etc/xdg/openbox/rc.xml >/dev/null 2>&1 &
        wm=$!
        wait_until 100 'wm_running || ! kill -0 "$wm" 2>/dev/null'
        wm_running && return 0
        wait "$wm" 2>/dev/null
        wm=
    done
    fail "openbox did not start"
}

# The client area's size and place on the screen. (xdotool's own geometry counts the frame
# of a window manager twice in the place.)
client_geometry() {
    xwininfo -id "$wid" | awk '
        /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF }
        END { printf "%sx%s+%s+%s\n", w, h, x, y }'
}

client_width() {
    local g
    g=$(client_geometry)
    echo "${g%%x*}"
}

client_height() {
    local g
    g=$(client_geometry)
    g=${g#*x}
    echo "${g%%+*}"
}

# The window manager's frame around the client: left right top bottom.
frame_extents() {
    xprop -id "$wid" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g'
}

# Where the frame's top-left corner is on the screen, as x,y; nothing before the window
# manager has framed the window.
frame_origin() {
    local left top g x y
    read -r left _ top _ <<<"$(frame_extents)"
    [[ $left =~ ^[0-9]+$ && $top =~ ^[0-9]+$ ]] || return 0
    g=$(client_geometry)
    x=${g#*+}
    y=${x#*+}
    x=${x%+*}
    echo "$((x - left)),$((y - top))"
}

quarnel_windows() {
    xdotool search --onlyvisible --pid "$pid" --name '^Quarnel$' 2>/dev/null | wc -l
}

# Every visible window of the program, menus included.
all_windows() {
    xdotool search --onlyvisible --pid "$pid" --class . 2>/dev/null | wc -l
}

# The program's question box: its window other than the main one.
question_window() {
    xdotool search --onlyvisible --pid "$pid" --name '^Quarnel$' 2>/dev/null | grep -v -x "$wid"
}

# Waits until window $1 has the keyboard focus, so that keys reach it.
wait_focus() {
    local target=$1
    wait_until 100 '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$target" ]' ||
        fail "window $target never got the focus"
}

start() {
    LD_PRELOAD=$preload QUARNEL_RENAME_GATE=$gate "$quarnel" >>"$scratch/quarnel.log" 2>&1 &
    pid=$!
    wid=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name '^Quarnel$' |
        head -n 1)
    if [ -z "$wid" ]; then
        fail "no window titled Quarnel appeared"
        return 1
    fi
    timeout 10 xdotool windowactivate --sync "$wid" >/dev/null 2>&1
    # The window handles input once it answers a copy.
    wait_for 100 path_shown_is_not_empty || fail "the window never showed its folder"
}

path_shown_is_not_empty() {
    [ -n "$(path_shown)" ]
}

stop() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid" 2>/dev/null
    fi
    pid=
}

running() {
    kill -0 "$pid" 2>/dev/null
}

not_running() {
    ! running
}

# Waits for the program to end by itself, then reaps it here, in the shell that started it.
expect_exit() {
    if ! wait_for 300 not_running; then
        fail "$1: the program is still running"
        stop
        return
    fi
    wait "$pid"
    local status=$?
    [ "$status" = 0 ] || fail "$1: the program ended with status $status"
    pid=
}

# shellcheck disable=SC2086
click_at() {
    xdotool mousemove --window "$wid" $1 click "${2:-1}"
}

press() {
    xdotool key --delay 30 "$@"
}

type_into() {
    click_at "$1"
    press ctrl+a BackSpace
    xdotool type --delay 10 -- "$2"
}

# Points of the controls, in the client area, at any window size: the first three bands keep
# their places; the status line keeps 36 pixels above the bottom edge.
pathEdit="448 37"
openButton="910 36"
txtCheck="495 79"
pyCheck="704 84"
utf8Check="904 144"
convertButton="908 76"
searchEdit="188 188"
searchButton="298 188"
firstResultLine="60 216"
statusEdit() {
    echo "480 $(($(client_height) - 36))"
}

# The text of the focused control as another program reads it from the clipboard, into $1.
copy_focused_to() {
    local marker="quarnel-test-marker-$RANDOM"
    printf '%s' "$marker" | xclip -selection clipboard -i >/dev/null 2>&1
    for _ in $(seq 30); do
        [ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "$marker" ] && break
        sleep 0.1
    done
    press ctrl+a ctrl+c
    for _ in $(seq 50); do
        timeout 5 xclip -o -selection clipboard >"$1" 2>/dev/null
        [ "$(cat "$1")" != "$marker" ] && return 0
        sleep 0.1
    done
    : >"$1"
}

path_shown() {
    click_at "$pathEdit"
    copy_focused_to "$scratch/path"
    cat "$scratch/path"
}

status_shown() {
    click_at "$(statusEdit)"
    copy_focused_to "$scratch/status"
    cat "$scratch/status"
}

status_starts_with() {
    local status
    status=$(status_shown)
    [ "${status#"$1"}" != "$status" ]
}

# Waits (bounded) until statusEdit starts with $1; gives what it holds then.
wait_status() {
    wait_for "${2:-600}" status_starts_with "$1" >/dev/null
    status_shown
}

screenshot() {
    import -window root "$artifacts/$1" || fail "no screenshot $1"
}

# --- Trees ---------------------------------------------------------------------------------
simplified='\xe5\xb9\xb2\xe5\x90\x8e' # 干后
traditional='\xe4\xb9\xbe\xe5\xbe\x8c' # 乾後

# N files under $1 in 30 folders, each "干后 i" (or "乾後 i" with $3 = traditional).
make_tree() {
    local dir=$1 n=$2 text=${3:-$simplified}
    rm -rf "$dir"
    for d in $(seq 0 29); do
        mkdir -p "$dir/d$d"
    done
    for ((i = 0; i < n; i++)); do
        # shellcheck disable=SC2059 # the bytes are the format
        printf "$text %d\n" "$i" >"$dir/d$((i % 30))/f$i.txt"
    done
}

big=12000 # enough for a conversion to last while the test clicks and presses keys
make_tree "$scratch/reference-original" "$big"
make_tree "$scratch/reference-converted" "$big" "$traditional"
sums() {
    (cd "$1" && find . -name '*.txt' -type f -print0 | sort -z | xargs -0 md5sum)
}
sums "$scratch/reference-original" >"$scratch/original.md5"
sums "$scratch/reference-converted" >"$scratch/converted.md5"

# "original converted other": how many files of the big tree at $1 hold each.
tree_state() {
    sums "$1" | awk -v o="$scratch/original.md5" -v c="$scratch/converted.md5" '
        BEGIN { while ((getline l < o) > 0) { split(l, f, "  "); orig[f[2]] = f[1] }
                while ((getline l < c) > 0) { split(l, f, "  "); conv[f[2]] = f[1] } }
        { if ($1 == orig[$2]) o++; else if ($1 == conv[$2]) v++; else x++ }
        END { printf "%d %d %d\n", o, v, x }'
}

converted_count() {
    local s
    s=$(tree_state "$1")
    s=${s#* }
    echo "${s%% *}"
}

at_least_converted() {
    [ "$(converted_count "$1")" -ge "$2" ]
}

# Every file whole: as it was or converted, never anything between.
expect_whole() {
    local s
    s=$(tree_state "$1")
    [ "${s##* }" = 0 ] || fail "$2: $s (original converted other): some file is neither"
    [ $((${s%% *} + $(echo "$s" | cut -d' ' -f2))) = "$big" ] || fail "$2: files missing ($s)"
}

expect_all_original() {
    local s
    s=$(tree_state "$1")
    [ "$s" = "$big 0 0" ] || fail "$2: $s (original converted other), expected every file back"
    local linked
    linked=$(find "$1" -type f -links +1 | wc -l)
    [ "$linked" = 0 ] || fail "$2: $linked files still have a second link"
}

# Starts a conversion of the big tree at $1 and waits until $2 files are converted.
# The program swaps at most $1 files into place (counted from its start), then waits.
hold_after_swaps() {
    echo "$1" >"$gate.new" && mv "$gate.new" "$gate"
}
open_gate() {
    rm -f "$gate"
}
# Lets a held conversion swap in one more file at a time, from $1 on, until the condition in
# the other arguments holds: a click or key that stops the run may land late, and the run then
# needs a file more to stop at.
release_until() {
    local allowed=$1
    shift
    for _ in $(seq 600); do
        eval "$*" && return 0
        allowed=$((allowed + 1))
        hold_after_swaps "$allowed"
        sleep 0.1
    done
    eval "$*"
}

convert_big_tree() {
    type_into "$pathEdit" "$1"
    click_at "$txtCheck"
    click_at "$convertButton"
    wait_for 600 at_least_converted "$1" "$2" || fail "the conversion of $1 did not get going"
}

undo_with_ctrl_z() {
    click_at "$firstResultLine"
    press ctrl+z
}

# --- On a small screen at scale factor 2 ------------------------------------------------------
# The form at scale 2 is larger than the screen: the window fits the screen, frame and all, may
# be as small as the screen, and the form scrolls in it, down to its status line.
screen_size() {
    xwininfo -root | awk '/Width:/ { w = $NF } /Height:/ { h = $NF } END { printf "%sx%s\n", w, h }'
}

# True once the window's frame lies on the screen, its top-left at the screen's corner.
frame_on_screen() {
    local left right top bottom g w h x y
    read -r left right top bottom <<<"$(frame_extents)"
    [[ $left =~ ^[0-9]+$ && $top =~ ^[0-9]+$ ]] || return 1
    g=$(client_geometry)
    w=${g%%x*}
    h=${g#*x}
    h=${h%%+*}
    x=${g#*+}
    y=${x#*+}
    x=${x%+*}
    [ "$((x - left)),$((y - top))" = "0,0" ] &&
        [ $((x + w + right)) -le "${screen%x*}" ] && [ $((y + h + bottom)) -le "${screen#*x}" ]
}

# The client area's picture, to tell whether the form moved in it.
client_picture() {
    import -window "$wid" png:- 2>/dev/null | identify -format '%#' - 2>/dev/null
}

if [ "$mode" = small-screen ]; then
    start_wm
    fresh_config
    export QT_SCALE_FACTOR=2
    screen=$(screen_size)
    if start; then
        # The window manager frames and places the window after it shows: waited for.
        wait_until 100 frame_on_screen ||
            fail "on the $screen screen the window is at $(client_geometry), its frame from" \
                "$(frame_origin), extents $(frame_extents): not on the screen"
        echo "screen $screen, client $(client_geometry), frame from $(frame_origin)"
        # No larger minimum than the screen for the window manager to keep.
        hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
        read -r min_w min_h < <(sed -n 's/.*program specified minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p' <<<"$hints")
        { [ "${min_w:-99999}" -le "${screen%x*}" ] && [ "${min_h:-99999}" -le "${screen#*x}" ]; } ||
            fail "the window's minimum size ${min_w}x${min_h} is larger than the $screen screen"
        screenshot "small-screen-$screen-scale-2.png"
        # The wheel over the form's background scrolls it to its end: the status line shows
        # above the bottom bar, where a click reaches it. (Client points in the screen's
        # pixels: twice the form's.)
        before=$(client_picture)
        for _ in 1 2 3 4 5 6 7 8; do
            click_at "20 200" 5
        done
        # shellcheck disable=SC2034 # read by wait_until
        wait_until 50 '[ "$(client_picture)" != "$before" ]' || fail "the wheel did not scroll the form"
        screenshot "small-screen-$screen-scrolled.png"
        click_at "300 $(($(client_height) - 104))"
        press ctrl+a
        xdotool type --delay 10 -- "status line"
        copy_focused_to "$scratch/status"
        [ "$(cat "$scratch/status")" = "status line" ] ||
            fail "scrolled to its end the form does not show statusEdit above the bottom bar"
        press Escape
        expect_exit "Esc on the small screen"
    fi
    [ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
    echo "on the $screen screen at scale factor 2 the window fits the screen and the form scrolls"
    exit 0
fi

start_wm

# --- The window under a window manager: its hints, icon and place ---------------------------
fresh_config
if start; then
    xprop -id "$wid" WM_NORMAL_HINTS | grep -q 'program specified minimum size: 960 by 554' ||
        fail "the window manager is not given the minimum size: $(xprop -id "$wid" WM_NORMAL_HINTS)"
    xprop -id "$wid" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "no window icon"
    # Centred as the form's outer size 968 x 584 is: the frame at 476,248 on the 1920 x 1080
    # screen, once the window manager has framed it.
    if ! wait_until 100 '[ "$(frame_origin)" = "476,248" ]' ||
        [ "$(client_width)x$(client_height)" != 960x554 ]; then
        fail "the window opened at $(client_geometry), its frame at $(frame_origin):" \
            "expected 960x554 framed at 476,248 on the 1920 x 1080 screen"
    fi

    # The minimum size held while the frame is dragged (Alt and the right button resize from
    # the nearest corner in openbox): larger first, then far narrower while taller, then far
    # shorter. Each step changes some dimension, so that its result can be waited for.
    dragged_sizes=
    click_at "900 500"
    xdotool keydown alt mousedown 3
    # Past openbox's drag threshold first: that motion starts the drag and resizes nothing.
    xdotool mousemove_relative -- 10 10
    for step in "110 70 1080x634" "-400 20 960x654" "-50 -300 960x554"; do
        read -r dx dy expected <<<"$step"
        xdotool mousemove_relative -- "$dx" "$dy"
        wait_until 50 '[ "$(client_width)x$(client_height)" = "$expected" ]'
        size="$(client_width)x$(client_height)"
        dragged_sizes="$dragged_sizes $size"
        if [ "${size%x*}" -lt 960 ] || [ "${size#*x}" -lt 554 ]; then
            fail "the window shrank to $size while dragged"
        fi
        [ "$size" = "$expected" ] || fail "dragged by $dx,$dy the window is $size, not $expected"
    done
    xdotool mouseup 3 keyup alt
    echo "sizes while dragged:$dragged_sizes"
    wait_until 50 '[ "$(client_width)x$(client_height)" = 960x554 ]' ||
        fail "after the drag the window is $(client_width)x$(client_height), not 960x554"

    # --- The folder picker: it opens, Esc cancels it, pathEdit keeps what was typed --------
    mkdir -p "$scratch/picked/here"
    type_into "$pathEdit" "$scratch/picked/here"
    click_at "$openButton"
    picker=$(timeout 20 xdotool search --sync --onlyvisible --name '^浏览文件夹$' | head -n 1)
    if [ -z "$picker" ]; then
        fail "no folder picker titled 浏览文件夹 appeared"
    else
        wait_focus "$picker"
        screenshot picker.png
        press Escape
        wait_until 100 '[ -z "$(xdotool search --onlyvisible --name "^浏览文件夹$")" ]' ||
            fail "Esc did not close the picker"
        shown=$(path_shown)
        [ "$shown" = "$scratch/picked/here" ] ||
            fail "after the picker's cancel pathEdit holds '$shown', not what was typed"
    fi
    press Escape
    expect_exit "Esc when idle"
fi

# --- Remembered from one start to the next ----------------------------------------------------
fresh_config
remembered=$scratch/remembered
mkdir -p "$remembered"
printf 'needle \xe4\xb8\xad\n' >"$remembered/u.txt" # UTF-8
printf 'needle \xd6\xd0\n' >"$remembered/g.txt"     # GBK: not UTF-8
printf 'needle\n' >"$remembered/p.py"
printf 'needle\n' >"$remembered/j.js"
if start; then
    type_into "$pathEdit" "$remembered"
    click_at "$txtCheck"
    click_at "$pyCheck"
    click_at "$utf8Check"
    xdotool windowsize "$wid" 1100 650
    wait_until 50 '[ "$(client_width)x$(client_height)" = 1100x650 ]' ||
        fail "no resize to 1100x650"
    # shellcheck disable=SC2034 # read by wait_until
    placed=$(client_geometry)
    xdotool windowmove "$wid" 40 60
    wait_until 50 '[ "$(client_geometry)" != "$placed" ]' || fail "the window did not move"
    before=$(client_geometry)
    press Escape
    expect_exit "Esc before the restart"
fi
if start; then
    wait_until 50 '[ "$(client_geometry)" = "$before" ]' ||
        fail "after the restart the window is at $(client_geometry), it was at $before"
    shown=$(path_shown)
    [ "$shown" = "$remembered" ] || fail "after the restart pathEdit holds '$shown'"
    # The boxes: .txt and .py ticked and UFT-8 too, so the GBK file and the .js file are not
    # found: with the form as designed all four would be.
    type_into "$searchEdit" needle
    press Return
    status=$(wait_status "找到")
    [[ "$status" == "找到 2 个文件（共检查 3 个"* ]] ||
        fail "after the restart a search says '$status', expected 2 found among 3 searched"
    press Escape
    expect_exit "Esc after the restart"
fi

# --- Stopping a conversion from its own button ------------------------------------------------
fresh_config
tree=$scratch/big
make_tree "$tree" "$big"
hold_after_swaps 20
if start; then
    type_into "$searchEdit" needle
    convert_big_tree "$tree" 10
    click_at "$searchButton" # off while the conversion runs: nothing happens
    click_at "$convertButton"
    release_until 20 status_starts_with "转换已停止"
    open_gate
    status=$(wait_status "转换已停止")
    screenshot stopped.png
    if [ "${status#转换已停止}" = "$status" ]; then
        fail "after 停止 statusEdit holds '$status'"
    else
        done_files=$(converted_count "$tree")
        if [ "$done_files" -eq 0 ] || [ "$done_files" -ge "$big" ]; then
            fail "the stopped run converted $done_files of $big files"
        fi
        [[ "$status" == "转换已停止：改写 $done_files 个文件"* ]] ||
            fail "the summary '$status' does not match the $done_files files converted"
        expect_whole "$tree" "after 停止"
        [ "$(converted_count "$tree")" = "$done_files" ] || fail "files changed after 停止"
    fi
    press Escape
    expect_exit "Esc after the stop"
fi
open_gate

# --- Closing during a conversion asks first ---------------------------------------------------
fresh_config
make_tree "$tree" "$big"
hold_after_swaps 20
if start; then
    convert_big_tree "$tree" 10
    press Escape
    wait_until 100 '[ "$(quarnel_windows)" -ge 2 ]' || fail "Esc during a conversion asked nothing"
    wait_focus "$(question_window)"
    screenshot close-question.png
    press Escape # the question's own Esc: no
    wait_until 100 '[ "$(quarnel_windows)" = 1 ]' || fail "the question did not go away"
    running || fail "answering no closed the program"
    so_far=$(converted_count "$tree")
    hold_after_swaps 40
    wait_for 300 at_least_converted "$tree" $((so_far + 5)) ||
        fail "the conversion did not go on after the answer no"
    press Escape
    wait_until 100 '[ "$(quarnel_windows)" -ge 2 ]' || fail "the second Esc asked nothing"
    wait_focus "$(question_window)"
    press alt+y # 是(Y)
    release_until 40 not_running
    open_gate
    expect_exit "closing with yes during a conversion"
    expect_whole "$tree" "after closing during the conversion"
fi
open_gate
# Undone after the restart: every file back.
if start; then
    undo_with_ctrl_z
    status=$(wait_status "撤销完成")
    [[ "$status" == 撤销完成*"0 个未还原"* ]] || fail "the undo after closing says '$status'"
    expect_all_original "$tree" "the undo after closing during the conversion"
    press Escape
    expect_exit "Esc after the undo"
fi

# --- Undo after the program was killed in the middle of a conversion ---------------------
fresh_config
make_tree "$tree" "$big"
hold_after_swaps 20
if start; then
    convert_big_tree "$tree" 20
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    pid=
fi
open_gate
if start; then
    undo_with_ctrl_z
    status=$(wait_status "撤销完成")
    [[ "$status" == 撤销完成*"0 个未还原"* ]] || fail "the undo after the kill says '$status'"
    expect_all_original "$tree" "the undo after the kill"
    # Closing during a search is immediate: no question.
    type_into "$pathEdit" "$tree"
    type_into "$searchEdit" 1
    click_at "$searchButton"
    press Escape
    expect_exit "Esc during a search"
fi

# --- Undo after a conversion, every file's bytes compared, one file changed since ------------
small=$scratch/small
mkdir -p "$small/sub" "$small/中文"
printf '%b\n' "$simplified" >"$small/a.txt"
printf '%b %b\r\n' "$simplified" "$simplified" >"$small/sub/b.txt"
printf '\xe5\x9b\xbd\n' >"$small/kept.txt"    # 国: converted through Unicode too
printf '\xb8\xc9\xba\xf3\n' >"$small/gbk.txt" # not UTF-8: left unchanged
printf 'plain\n' >"$small/ascii.txt"
printf '%b name\n' "$simplified" >"$small/中文/名字.txt"
printf '%b edited\n' "$simplified" >"$small/edited.txt"
printf '%b\n' "$simplified" >"$small/private.txt"
chmod 600 "$small/private.txt"
printf '%b\n' "$simplified" >"$small/run.txt"
chmod 755 "$small/run.txt"
cp -a "$small" "$scratch/small-before"
fresh_config
if start; then
    type_into "$pathEdit" "$small"
    click_at "$txtCheck"
    click_at "$convertButton"
    status=$(wait_status "转换完成")
    [[ "$status" == *"Ctrl+Z"* ]] || fail "the summary '$status' does not say how to undo"
    cmp -s "$small/a.txt" "$scratch/small-before/a.txt" && fail "a.txt was not converted"
    printf 'changed by hand\n' >"$small/edited.txt"
    screenshot converted.png
    undo_with_ctrl_z
    status=$(wait_status "撤销完成")
    screenshot undone.png
    [[ "$status" == "撤销完成：还原 6 个文件，1 个未还原"* ]] ||
        fail "the undo says '$status', expected 6 restored and edited.txt left"
    [ "$(cat "$small/edited.txt")" = "changed by hand" ] || fail "the undo touched edited.txt"
    cp "$scratch/small-before/edited.txt" "$scratch/edited.txt"
    cp -a "$small/edited.txt" "$scratch/small-before/edited.txt"
    diff -r "$scratch/small-before" "$small" >/dev/null ||
        fail "after the undo the tree differs: $(diff -r "$scratch/small-before" "$small")"
    for f in private.txt run.txt; do
        [ "$(stat -c %a "$small/$f")" = "$(stat -c %a "$scratch/small-before/$f")" ] ||
            fail "$f has mode $(stat -c %a "$small/$f") after the undo"
    done
    # From the list's menu: the last entry, and nothing is left to undo.
    # shellcheck disable=SC2034 # read by wait_until
    windows=$(all_windows)
    click_at "$firstResultLine" 3
    wait_until 50 '[ "$(all_windows)" -gt "$windows" ]' || fail "no menu on the list"
    press Up Return
    status=$(wait_status "上次转换已经撤销" 100)
    [ "$status" = "上次转换已经撤销" ] || fail "the menu's undo says '$status'"
    press Escape
    expect_exit "Esc after the undo from the menu"
fi

# --- Screenshots: a dark palette, and an 11-point desktop font --------------------------------
# qt6ct stands in for the desktop's settings, as a user configures a plain window manager.
for look in dark font11; do
    fresh_config
    mkdir -p "$XDG_CONFIG_HOME/qt6ct"
    {
        echo "[Appearance]"
        if [ "$look" = dark ]; then
            echo "color_scheme_path=/usr/share/qt6ct/colors/darker.conf"
            echo "custom_palette=true"
        fi
        echo "style=Fusion"
        echo "[Fonts]"
        size=$([ "$look" = font11 ] && echo 11 || echo 9)
        echo "general=\"DejaVu Sans,$size,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\""
    } >"$XDG_CONFIG_HOME/qt6ct/qt6ct.conf"
    cp -a "$scratch/small-before/." "$small/"
    if QT_QPA_PLATFORMTHEME=qt6ct start; then
        type_into "$pathEdit" "$small"
        click_at "$txtCheck"
        click_at "$convertButton"
        wait_status "转换完成" >/dev/null
        click_at "$firstResultLine"
        # The list's menu, in the desktop's own font size, beside the form's 9 points.
        # shellcheck disable=SC2034 # read by wait_until
        windows=$(all_windows)
        click_at "$firstResultLine" 3
        wait_until 50 '[ "$(all_windows)" -gt "$windows" ]' || fail "no menu on the list"
        screenshot "$look.png"
        press Escape
        wait_until 50 '[ "$(all_windows)" = "$windows" ]' || fail "Esc did not close the menu"
        press Escape
        expect_exit "Esc in the $look look"
    fi
done

echo "screenshots: $artifacts"
if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all desktop checks in the real window passed"
