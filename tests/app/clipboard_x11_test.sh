#!/usr/bin/env bash
# clipboardText and setClipboardText against another X client (xclip), both ways.
# Usage (inside xvfb-run): clipboard_x11_test.sh CLIPBOARD_PROBE
set -u
probe=$1
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Text another program put on the clipboard, read through clipboardText (hex GBK bytes).
for case in "中文:d6d0cec4" "abc:616263" "繁體字:b7b1f377d7d6" "😀:absent" "中😀:absent"; do
    text=${case%%:*}
    expected=${case#*:}
    printf '%s' "$text" | xclip -selection clipboard -i
    got=$("$probe" get)
    [ "$got" = "$expected" ] || fail "clipboardText of '$text' gave $got, expected $expected"
done

# Bytes put there by setClipboardText, read by another program as UTF-8 text.
for case in "d6d0cec4:中文" "b7b1f377:繁體" "616263:abc"; do
    hex=${case%%:*}
    expected=${case#*:}
    coproc PROBE { exec "$probe" set "$hex"; }
    read -r -t 10 answer <&"${PROBE[0]}"
    [ "${answer:-}" = "true" ] || fail "setClipboardText of $hex answered '${answer:-}'"
    got=$(timeout 10 xclip -selection clipboard -o)
    [ "$got" = "$expected" ] || fail "xclip read '$got' after setting $hex, expected '$expected'"
    kill "$PROBE_PID" 2>/dev/null
    wait "$PROBE_PID" 2>/dev/null
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all clipboard checks passed"
