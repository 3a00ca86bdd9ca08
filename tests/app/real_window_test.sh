#!/usr/bin/env bash
# The real window under an X server, driven from outside as a user would drive it.
# Usage (inside xvfb-run): real_window_test.sh QUARNEL ARTIFACT_DIR
set -u
quarnel=$1
artifacts=$2
mkdir -p "$artifacts"
failures=0
pid=
wid=
# Settings and journals of the test's own: the program remembers between starts.
xdg=$(mktemp -d /tmp/quarnel-xdg.XXXXXX)
export XDG_CONFIG_HOME=$xdg/config XDG_STATE_HOME=$xdg/state
trap 'rm -rf "$xdg"' EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

start() {
    "$quarnel" &
    pid=$!
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quarnel$' | head -n 1)
    if [ -z "$wid" ]; then
        fail "no window titled Quarnel appeared"
        return 1
    fi
    # Let the first layout and painting settle; with no window manager nothing else moves it.
    sleep 1
    timeout 10 xdotool windowfocus --sync "$wid"
}

client_geometry() {
    local WIDTH HEIGHT X Y WINDOW SCREEN
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    echo "${WIDTH}x${HEIGHT}+${X}+${Y}"
}

# The client size once it has become $1 (WIDTHxHEIGHT), or whatever it is after 5 s.
settled_size() {
    local size
    for _ in $(seq 50); do
        size=$(client_geometry)
        size=${size%%+*}
        [ "$size" = "$1" ] && break
        sleep 0.1
    done
    echo "$size"
}

# Sets status to the exit status of the program if it ends within 5 s, else to "running".
# It waits here, in the shell that started the program: a wait inside $( ) cannot see it end.
await_exit() {
    status=running
    for _ in $(seq 50); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            status=$?
            return
        fi
        sleep 0.1
    done
}

stop() {
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid" 2>/dev/null
    fi
}

click_at() {
    xdotool mousemove --window "$wid" "$1" "$2" click 1
    sleep 0.3
}

# The window as created: title, the form's 968 x 584 outer size (client 960 x 554, the frame
# being the form's 8 x 30), centred on the 1920 x 1080 screen.
if start; then
    name=$(xdotool getwindowname "$wid")
    [ "$name" = "Quarnel" ] || fail "title is '$name'"
    geometry=$(client_geometry)
    [ "$geometry" = "960x554+476+248" ] || fail "started at $geometry, expected 960x554+476+248"
    import -window root -crop 980x600+466+238 "$artifacts/quarnel-window.png" ||
        fail "no screenshot"

    # Dragged smaller than the minimum: the minimum comes back; larger stays.
    xdotool windowsize "$wid" 500 400
    sleep 0.5
    size=$(settled_size 960x554)
    [ "$size" = "960x554" ] || fail "after 500x400 the window is $size"
    xdotool windowsize "$wid" 1192 670
    size=$(settled_size 1192x670)
    [ "$size" = "1192x670" ] || fail "after 1192x670 the window is $size"
    sleep 0.5
    import -window root -crop 1212x716+466+238 "$artifacts/quarnel-window-1200x700.png" ||
        fail "no screenshot of the larger window"
    stop
fi

# Esc closes the window from wherever the focus is, and the program ends with status 0.
# Points are in the client area: pathEdit has the focus at start.
for place in "pathEdit:" "searchEdit:188 188" "resultList:100 300" "codeView:600 300"; do
    name=${place%%:*}
    point=${place#*:}
    start || continue
    if [ -n "$point" ]; then
        # shellcheck disable=SC2086
        click_at $point
    fi
    xdotool key Escape
    await_exit
    [ "$status" = "0" ] || fail "Esc in $name: status $status"
    stop
done

# Shift+Esc closes nothing; a plain Esc afterwards does.
for place in "pathEdit:" "codeView:600 300"; do
    name=${place%%:*}
    point=${place#*:}
    start || continue
    if [ -n "$point" ]; then
        # shellcheck disable=SC2086
        click_at $point
    fi
    xdotool key shift+Escape
    sleep 2
    kill -0 "$pid" 2>/dev/null || fail "Shift+Esc in $name closed the window"
    xdotool key Escape
    await_exit
    [ "$status" = "0" ] || fail "Esc after Shift+Esc in $name: status $status"
    stop
done

echo "screenshots: $artifacts"
if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all real-window checks passed"
