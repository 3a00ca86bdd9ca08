#!/usr/bin/env bash
# What the real window shows under an X server, driven as a user would: Down then Up within
# 100 ms onto a 50 MB file leaves the list, statusEdit and the pane on the line the user went
# back to; a copy from the code view reads back as the file's bytes; a folder dragged from a
# source that offers a move or a copy is taken as a copy.
# Usage (inside xvfb-run): display_real_window_test.sh QUARNEL DRAG_PROBE ARTIFACT_DIR
set -u
quarnel=$1
drag_probe=$2
artifacts=$3
mkdir -p "$artifacts"
# shellcheck source=tests/app/x11-lib.sh
. "$(dirname "$0")/x11-lib.sh"
# Nothing of the X session's in the user's home or in /tmp.
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"

# Client points of the controls at the window's first size (see runs_real_window_test.sh).
pathEdit="448 37"
searchEdit="188 188"
searchButton="298 188"
firstResultLine="60 216"
codeView="642 338"
utf8Check="904 144"
first_geometry=960x554+476+248
# The pane copies a large file's lines.
copy_bound=30

search_in() {
    click_at "$pathEdit"
    press ctrl+a
    type_text "$1"
    click_at "$searchEdit"
    press ctrl+a
    type_text "$2"
    click_at "$searchButton"
}

# True once the first line of the list names $1.
first_line_is() {
    click_at "$firstResultLine"
    status_from_list
    [ "$line" = "$1" ]
}

# The program's processor time so far, in clock ticks.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null
}

# True once the program has used no processor time for a third of a second: whatever it was
# working at, a large file's preview above all, is over.
idle() {
    local before after
    before=$(cpu_ticks)
    sleep 0.3
    after=$(cpu_ticks)
    [ -n "$before" ] && [ "$before" = "$after" ]
}

# How much bluer than red the strip of the window at WxH+X+Y is, in hundredths: the selection's
# highlight is blue; a line without it, black text on white, is not.
blueness() {
    import -window "$wid" png:- 2>/dev/null | convert - -crop "$1" +repage \
        -format '%[fx:int(100*(mean.b-mean.r))]' info: 2>/dev/null
}

# --- The keyboard while a large file loads ---------------------------------------------------
race=$scratch/race
mkdir -p "$race/sub/sub"
printf 'quarnel-race small a\n' >"$race/a.txt"
{
    printf 'quarnel-race 50 MB\n'
    head -c 52428800 /dev/zero | tr '\0' 'x' | fold -w 99
} >"$race/sub/big.txt"
printf 'quarnel-race small c\n' >"$race/sub/sub/c.txt"

if start; then
    search_in "$race" quarnel-race
    # (This leaves the first line selected and the list with the focus.)
    wait_until 60 first_line_is "$race/a.txt" || fail "the first line names '$line', not a.txt"
    # From the first line, Down onto the 50 MB file and, well within its loading, Up again.
    wait_until 60 idle
    xdotool key --delay 40 Down Up
    wait_until 120 idle || fail "the program never went idle after Down, Up"
    status_from_list
    [ "$line" = "$race/a.txt" ] || fail "after Down, Up statusEdit names '$line', not a.txt"
    # The highlight on the first line (a.txt), none on the two below it.
    first=$(blueness 260x6+24+213)
    rest=$(blueness 260x20+24+236)
    { [ "${first:-0}" -gt 20 ] && [ "${rest:-100}" -lt 5 ]; } ||
        fail "the highlight is not on the first line alone (blueness $first there, $rest below)"
    import -window root -crop "$first_geometry" "$artifacts/keyboard-race.png" ||
        fail "no screenshot keyboard-race.png"
    click_at "$codeView"
    copy_focused_to "$scratch/pane"
    [ "$(cat "$scratch/pane")" = "quarnel-race small a" ] ||
        fail "after Down, Up the pane holds $(head -c 40 "$scratch/pane")…, not a.txt"
    press Escape
    await_exit 30
    [ "$status" = 0 ] || fail "Esc after the keyboard race: status $status"
    stop
fi

# --- A copy from the code view -----------------------------------------------------------------
copied=$scratch/copy
mkdir -p "$copied"
# 34,817 bytes: a short line, one of 34,776 (shown in 35 pieces), and an ending without a line
# break.
{
    printf 'quarnel-copy first line\r\n'
    for _ in $(seq 2484); do printf 'x \xe4\xb8\xad\xe6\x96\x87 \xc2\xa9 y '; done
    printf '\nlast line here.'
} >"$copied/long.txt"
[ "$(stat -c %s "$copied/long.txt")" = 34817 ] || fail "long.txt is not 34817 bytes"
if start; then
    click_at "$utf8Check" # read as UTF-8, as the file is
    search_in "$copied" quarnel-copy
    wait_until 60 first_line_is "$copied/long.txt" || fail "the list names '$line', not long.txt"
    click_at "$codeView"
    copy_focused_to "$scratch/pane"
    cmp -s "$scratch/pane" "$copied/long.txt" ||
        fail "the copy holds $(stat -c %s "$scratch/pane") bytes, not long.txt's 34817" \
            "($(cmp "$scratch/pane" "$copied/long.txt" 2>&1 | head -n 1))"
    press Escape
    await_exit 30
    stop
fi

# --- A drop offered as a move or a copy --------------------------------------------------------
dragged=$scratch/dragged
mkdir -p "$dragged"
shown=
path_is() {
    click_at "$pathEdit"
    copy_focused_to "$scratch/path"
    shown=$(cat "$scratch/path")
    [ "$shown" = "$1" ]
}
probe_wid=
probe_shown() {
    probe_wid=$(xdotool search --onlyvisible --pid "$probe" --name '^drag-probe$' 2>/dev/null |
        head -n 1)
    [ -n "$probe_wid" ]
}
if start; then
    program=$pid
    launch "$drag_probe" "$dragged" >"$scratch/taken"
    probe=$pid
    pid=$program
    if wait_until 30 probe_shown; then
        # Pressed in the source, moved over pathEdit in steps as a hand moves, and released
        # there once the window has answered the drag.
        xdotool mousemove --window "$probe_wid" 80 40 mousedown 1
        for x in 120 300 500 700 900 924; do
            xdotool mousemove "$x" 285
        done
        xdotool mousemove 926 286
        wait_until 30 grep -q '^over ' "$scratch/taken" || fail "the window never answered the drag"
        xdotool mouseup 1
        wait_until 30 grep -q '^taken ' "$scratch/taken" || fail "the drag did not end"
        taken=$(sed -n 's/^taken //p' "$scratch/taken")
        [ "$taken" = copy ] || fail "a drag offering a move or a copy was taken as '$taken'"
        # The source's window took the keyboard when it opened.
        timeout 30 xdotool windowfocus --sync "$wid"
        wait_until 30 path_is "$dragged" || fail "after the drop pathEdit holds '$shown'"
        [ -d "$dragged" ] || fail "the dragged folder is gone"
    else
        fail "no drag-probe window"
    fi
    reap "$probe"
    press Escape
    await_exit 30
    stop
fi

echo "screenshots: $artifacts"
finish "all display checks in the real window passed"
