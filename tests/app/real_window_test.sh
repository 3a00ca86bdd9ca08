#!/usr/bin/env bash
# The real window under an X server, driven from outside as a user would drive it.
# Usage (inside xvfb-run): real_window_test.sh QUARNEL ARTIFACT_DIR
set -u
quarnel=$1
artifacts=$2
mkdir -p "$artifacts"
# shellcheck source=tests/app/x11-lib.sh
. "$(dirname "$0")/x11-lib.sh"

# The form's 968 x 584 outer size (client 960 x 554, the frame being the form's 8 x 30), centred
# on the 1920 x 1080 screen.
first_geometry=960x554+476+248

# Starts the program and waits until its window has its first place and the input focus. With
# no window manager nothing else moves it, so any other place is the program's own doing.
start() {
    start_window Quarnel "$quarnel" || return 1
    wait_until 30 geometry_is "$first_geometry"
    timeout 30 xdotool windowfocus --sync "$wid"
}

# Input events reach the program in order, so a click is handled before any key pressed after it.
click_at() {
    xdotool mousemove --window "$wid" "$1" "$2" click 1
}

# True once the program has handled every event sent to it before this call. It answers a
# resize below its minimum by growing back, which it does only after whatever came first.
caught_up() {
    xdotool windowsize "$wid" 500 400 2>/dev/null
    wait_until 30 grown_back_or_gone && ! gone "$pid"
}

grown_back_or_gone() {
    size_is "${first_geometry%%+*}" || gone "$pid"
}

# The window as created: title, size and place, drawn.
if start; then
    name=$(xdotool getwindowname "$wid")
    [ "$name" = "Quarnel" ] || fail "title is '$name'"
    read_geometry
    [ "$geometry" = "$first_geometry" ] || fail "started at $geometry, expected $first_geometry"
    wait_until 30 painted || fail "the window shows too few colours to be drawn"
    import -window root -crop 980x600+466+238 "$artifacts/quarnel-window.png" ||
        fail "no screenshot"

    # Dragged smaller than the minimum: the minimum comes back; larger stays.
    xdotool windowsize "$wid" 500 400
    wait_until 30 size_is 960x554
    [ "${geometry%%+*}" = "960x554" ] || fail "after 500x400 the window is ${geometry%%+*}"
    xdotool windowsize "$wid" 1192 670
    wait_until 30 size_is 1192x670
    [ "${geometry%%+*}" = "1192x670" ] || fail "after 1192x670 the window is ${geometry%%+*}"
    # The strip the larger size added is drawn once the program has laid out and painted anew.
    wait_until 30 painted 232x670+960+0 || fail "the strip the larger window added is not drawn"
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
    await_exit 30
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
    if ! caught_up || gone "$pid" || ! window_shown Quarnel; then
        fail "Shift+Esc in $name closed the window"
    fi
    xdotool key Escape
    await_exit 30
    [ "$status" = "0" ] || fail "Esc after Shift+Esc in $name: status $status"
    stop
done

echo "screenshots: $artifacts"
finish "all real-window checks passed"
