#!/usr/bin/env bash
# Without a usable display the program says so in one line and ends with status 1, no abort.
# Usage: no_display_test.sh QUARNEL
set -u
quarnel=$1
failures=0

# A display number with no server behind it.
dead=
for n in $(seq 180 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        dead=":$n"
        break
    fi
done

check() {
    local label=$1
    shift
    local err status lines
    err=$(env "$@" "$quarnel" 2>&1 >/dev/null)
    status=$?
    lines=$(printf '%s\n' "$err" | grep -c .)
    if [ "$status" -ne 1 ] || [ "$lines" -ne 1 ] || [[ "$err" != "quarnel: cannot open the main window: "* ]]; then
        echo "FAIL: $label: status $status, stderr:"
        printf '%s\n' "$err"
        failures=$((failures + 1))
    fi
}

check "no DISPLAY" -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM
check "dead display $dead" -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$dead"
check "xcb asked for, no display" -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "all no-display checks passed"
