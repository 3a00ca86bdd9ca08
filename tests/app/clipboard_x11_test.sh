#!/usr/bin/env bash
# clipboardText and setClipboardText against another X client (xclip), both ways.
# Usage (inside xvfb-run): clipboard_x11_test.sh CLIPBOARD_PROBE
set -u
probe=$1
# shellcheck source=tests/app/x11-lib.sh
. "$(dirname "$0")/x11-lib.sh"

# clipboard_holds TEXT: true when another client reads TEXT from the clipboard; got is what
# it read.
clipboard_holds() {
    got=$(timeout 10 xclip -selection clipboard -o 2>/dev/null)
    [ "$got" = "$1" ]
}

# True once the probe has answered in one line, or has ended without.
answered() {
    [ -s "$scratch/answer" ] || gone "$pid"
}

# Text another program put on the clipboard, read through clipboardText (hex GBK bytes).
for case in "中文:d6d0cec4" "abc:616263" "繁體字:b7b1f377d7d6" "😀:absent" "中😀:absent"; do
    text=${case%%:*}
    expected=${case#*:}
    printf '%s' "$text" | xclip -selection clipboard -i
    # xclip takes the clipboard from its background half, after the foreground one has ended.
    if ! wait_until 30 clipboard_holds "$text"; then
        fail "xclip did not take the clipboard with '$text'"
        continue
    fi
    got=$("$probe" get)
    [ "$got" = "$expected" ] || fail "clipboardText of '$text' gave $got, expected $expected"
done

# Bytes put there by setClipboardText, read by another program as UTF-8 text.
for case in "d6d0cec4:中文" "b7b1f377:繁體" "616263:abc"; do
    hex=${case%%:*}
    expected=${case#*:}
    : >"$scratch/answer"
    launch "$probe" set "$hex" >"$scratch/answer"
    wait_until 60 answered
    answer=$(cat "$scratch/answer")
    if [ "$answer" != "true" ]; then
        fail "setClipboardText of $hex answered '$answer'"
    elif ! wait_until 30 clipboard_holds "$expected"; then
        fail "xclip read '$got' after setting $hex, expected '$expected'"
    fi
    stop
done

finish "all clipboard checks passed"
