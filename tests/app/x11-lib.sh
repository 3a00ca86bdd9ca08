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
