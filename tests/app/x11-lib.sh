# shellcheck shell=bash disable=SC2034 # the globals here are read by the scripts that source it
# Shared by the tests that drive programs under an X server; sourced by them, not run.
#
# Nothing here waits a fixed time. A test waits for a state it can observe, with a bound that
# only a failure reaches, because the test machine may be busy and the program may run under a
# sanitizer. Whatever a test starts in the background is reaped by the shell that started it:
# inside $( ) wait cannot reap the parent's children, so the helpers set globals instead.

failures=0
pid=    # the program started last
wid=    # its window
status= # set by await_exit
launched=()
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-x11.XXXXXX")
# Settings and journals of the test's own: the program remembers between starts. A home of
# its own too, where the window manager and the session bus leave their files.
export XDG_CONFIG_HOME=$scratch/config XDG_STATE_HOME=$scratch/state
export HOME=$scratch/home XDG_CACHE_HOME=$scratch/cache
mkdir -p "$HOME"

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# wait_until SECONDS COMMAND...: runs COMMAND until it succeeds, and fails when it has not
# within SECONDS.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# True once process $1 has ended (and this shell has collected it).
gone() {
    ! kill -0 "$1" 2>/dev/null
}

# launch COMMAND...: starts COMMAND in the background as $pid.
launch() {
    "$@" &
    pid=$!
    launched+=("$pid")
}

# Drops PID from those the exit reaps: once collected, its number may go to another process.
forget() {
    local p kept=()
    for p in "${launched[@]}"; do
        [ "$p" = "$1" ] || kept+=("$p")
    done
    launched=("${kept[@]}")
}

# reap PID: ends PID if it still runs, and collects it.
reap() {
    kill "$1" 2>/dev/null
    wait_until 20 gone "$1" || kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    forget "$1"
}

# Ends and collects the program started last.
stop() {
    [ -n "$pid" ] && reap "$pid"
    pid=
    wid=
}

# await_exit SECONDS: status becomes the exit status of $pid if it ends within SECONDS, else
# "running" (and it is left running).
await_exit() {
    status=running
    if wait_until "$1" gone "$pid"; then
        wait "$pid"
        status=$?
        forget "$pid"
    fi
}

# Sets wid to the visible window of $pid titled exactly $1, if there is one.
window_shown() {
    wid=$(xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$wid" ]
}

window_shown_or_gone() {
    window_shown "$1" || gone "$pid"
}

# start_window TITLE COMMAND...: launches COMMAND and waits for its window titled TITLE.
start_window() {
    local title=$1
    shift
    launch "$@"
    wid=
    wait_until 60 window_shown_or_gone "$title"
    if [ -z "$wid" ]; then
        fail "no window titled $title appeared"
        stop
        return 1
    fi
}

# Sets geometry to the client area of $wid as WIDTHxHEIGHT+X+Y.
read_geometry() {
    # shellcheck disable=SC2034 # WINDOW and SCREEN come with the geometry and go unused
    local WIDTH=0 HEIGHT=0 X=0 Y=0 WINDOW SCREEN
    eval "$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null)"
    geometry="${WIDTH}x${HEIGHT}+${X}+${Y}"
}

geometry_is() {
    read_geometry
    [ "$geometry" = "$1" ]
}

size_is() {
    read_geometry
    [ "${geometry%%+*}" = "$1" ]
}

# painted [WxH+X+Y]: true once $wid, or that part of it, shows more than a few colours: controls
# and their text are drawn there. Where nothing is drawn yet the screen shows one colour.
painted() {
    local part=${1:-} colours size
    if [ -z "$part" ]; then
        read -r colours size < <(import -window "$wid" png:- 2>/dev/null |
            identify -format '%k %wx%h' - 2>/dev/null)
    else
        # A part outside the window would crop to the whole of it.
        read -r colours size < <(import -window "$wid" png:- 2>/dev/null |
            convert - -crop "$part" +repage png:- 2>/dev/null |
            identify -format '%k %wx%h' - 2>/dev/null)
        [ "${size:-}" = "${part%%+*}" ] || return 1
    fi
    [ "${colours:-0}" -gt 8 ]
}

# Everything launched is ended and collected, and the scratch folder goes, however the script
# ends; ctest's timeout sends TERM, which ends the script through the same path.
cleanup() {
    local p
    for p in "${launched[@]}"; do
        kill "$p" 2>/dev/null
    done
    for p in "${launched[@]}"; do
        reap "$p"
    done
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# Prints the tally and ends the script with its verdict.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failed"
        exit 1
    fi
    echo "$1"
    exit 0
}

# Driving Quarnel's window as a user would. A script with other needs defines its own after
# sourcing this file.

# Starts $quarnel and waits for its window at $first_geometry, where the scripts' clicks aim.
# shellcheck disable=SC2154 # both are the sourcing script's
start() {
    start_window Quarnel "$quarnel" || return 1
    if ! wait_until 30 geometry_is "$first_geometry"; then
        fail "window at $geometry, the clicks assume $first_geometry"
        return 1
    fi
    timeout 30 xdotool windowfocus --sync "$wid"
}

# Input events reach the program in order, so what is clicked or typed here is handled before
# anything sent after it; only what the program does by itself later needs waiting for.
# click_at "X Y": a click at that client point of $wid.
# shellcheck disable=SC2086
click_at() {
    xdotool mousemove --window "$wid" $1 click 1
}

press() {
    xdotool key --delay 30 "$@"
}

type_text() {
    xdotool type --delay 15 -- "$1"
}

# clipboard_is TEXT: true when another client reads TEXT from the clipboard.
clipboard_is() {
    [ "$(timeout 10 xclip -o -selection clipboard 2>/dev/null)" = "$1" ]
}

# How long a copy may take to reach the clipboard; a script whose copies are large raises it.
copy_bound=10

# clipboard_changed_from TEXT FILE: true once another client reads something other than TEXT
# from the clipboard; what it read is then in FILE.
clipboard_changed_from() {
    timeout "$copy_bound" xclip -o -selection clipboard >"$2" 2>/dev/null &&
        [ "$(cat "$2")" != "$1" ]
}

# copy_to FILE KEYS...: copies with KEYS (ctrl+c, or ctrl+a ctrl+c) in the focused control and
# writes what another program then reads from the clipboard into FILE. The clipboard holds a
# marker first, so that a control that copies nothing reads as empty rather than as whatever
# was there before; that is the one case that waits out the bound.
copy_to() {
    local file=$1 marker="quarnel-test-marker-$RANDOM"
    shift
    printf '%s' "$marker" | xclip -selection clipboard -i >/dev/null 2>&1
    # xclip owns the clipboard from its background half; be sure it does before copying.
    wait_until 30 clipboard_is "$marker"
    press "$@"
    wait_until "$copy_bound" clipboard_changed_from "$marker" "$file" || : >"$file"
}

# Selects all of the focused control, copies it, and writes what is read back into file $1.
copy_focused_to() {
    copy_to "$1" ctrl+a ctrl+c
}

# The text of statusEdit, reached from resultList with Tab and left again with Shift+Tab, so
# that the list keeps its current line. Sets line.
status_from_list() {
    press Tab
    copy_focused_to "$scratch/status"
    press shift+Tab
    line=$(cat "$scratch/status")
}
