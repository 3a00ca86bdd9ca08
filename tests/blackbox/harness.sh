#!/usr/bin/env bash
# Black-box checks of quarnel-bench: bytes in, bytes out, exit statuses.
set -u
bench=$1
failures=0
passes=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The conversion's journal and the window's settings, away from the user's own.
export XDG_STATE_HOME=$scratch/state XDG_CONFIG_HOME=$scratch/config

# check NAME EXPECTED_HEX EXPECTED_STATUS COMMAND... (stdin from $input)
check() {
    local name=$1 want=$2 wantStatus=$3
    shift 3
    local got status
    printf '%b' "$input" | "$@" >"$scratch/out"
    status=$?
    got=$(od -An -tx1 <"$scratch/out" | tr -d ' \n')
    if [ "$got" = "$want" ] && [ "$status" = "$wantStatus" ]; then
        passes=$((passes + 1))
    else
        echo "FAIL $name: got '$got' status $status, want '$want' status $wantStatus"
        failures=$((failures + 1))
    fi
}

input='\xe4\xb8\xad\xe6\x96\x87'; check "decode 中文" d6d0cec4 0 "$bench" decode
input='\xef\xbb\xbf\xe4\xb8\xad'; check "decode with a BOM" "" 3 "$bench" decode
input=''; check "decode of nothing" "" 3 "$bench" decode
input='\xd6\xd0\xce\xc4'; check "encode 中文" e4b8ade69687 0 "$bench" encode
input='\x87\xf8'; check "encode GBK-only" "" 3 "$bench" encode

printf '\xb9\xfa\xd6\xd0' >"$scratch/haystack"
printf '\xd6\xd0' >"$scratch/needle"
input=''; check "find 中 in 国中" 330a 0 "$bench" find "$scratch/haystack" "$scratch/needle"
printf '\xfa\xd6' >"$scratch/needle"
check "find across a boundary" 2d310a 0 "$bench" find "$scratch/haystack" "$scratch/needle"

mkdir -p "$scratch/tree/sub"
printf x >"$scratch/tree/$(printf 'a\nb')"
printf x >"$scratch/tree/sub/$(printf '\xff')"
mkfifo "$scratch/tree/pipe"
want=$(printf '%s/tree/a\nb\0%s/tree/sub/\xff\0' "$scratch" "$scratch" | od -An -tx1 | tr -d ' \n')
check "walk -0 with odd names" "$want" 0 "$bench" walk -0 "$scratch/tree"

# The window's runs, offscreen: exact path bytes out, whatever the names hold.
mkdir -p "$scratch/site/sub"
printf 'say needle' >"$scratch/site/$(printf '\xd6\xd0.htm')"      # a GBK name
printf 'needle' >"$scratch/site/sub/$(printf 'line\nbreak.js')"
printf 'nothing' >"$scratch/site/other.js"
want=$(printf '%s/site/\xd6\xd0.htm\0%s/site/sub/line\nbreak.js\0' "$scratch" "$scratch" |
    od -An -tx1 | tr -d ' \n')
input=''
check "search -0 lists exact bytes" "$want" 0 env QT_QPA_PLATFORM=offscreen "$bench" search -0 "$scratch/site" needle

mkdir -p "$scratch/convert"
printf '\xe5\xb9\xb2\xe5\x90\x8e' >"$scratch/convert/gan.txt"  # 干后 -> 乾後, inside GB 2312
printf '\xe5\x9b\xbd \xc2\xa9' >"$scratch/convert/guo.txt"     # 国 © -> 國 ©, outside it
printf '\xb8\xc9' >"$scratch/convert/gbk.txt"                     # 干 in GBK: not UTF-8
# Any search text reaches the box, Chinese included; the conversion does not read it.
QT_QPA_PLATFORM=offscreen "$bench" convert --ext .txt "$scratch/convert" 中文 >"$scratch/converted" 2>/dev/null
if grep -q "gan.txt	rewritten" "$scratch/converted" &&
    grep -q "guo.txt	rewritten" "$scratch/converted" &&
    grep -q "gbk.txt	unchanged:not-utf8" "$scratch/converted" &&
    tail -n 1 "$scratch/converted" | grep -q '^转换完成' &&
    [ "$(od -An -tx1 <"$scratch/convert/gan.txt" | tr -d ' \n')" = e4b9bee5be8c ] &&
    [ "$(od -An -tx1 <"$scratch/convert/guo.txt" | tr -d ' \n')" = e59c8b20c2a9 ] &&
    [ "$(od -An -tx1 <"$scratch/convert/gbk.txt" | tr -d ' \n')" = b8c9 ]; then
    passes=$((passes + 1))
else
    echo "FAIL convert: $(cat "$scratch/converted")"
    failures=$((failures + 1))
fi

# Its undo, as Ctrl+Z in the window gives it: both files back as they were.
QT_QPA_PLATFORM=offscreen "$bench" undo >"$scratch/undone" 2>/dev/null
if grep -qx "$scratch/convert/gan.txt	restored" "$scratch/undone" &&
    grep -qx "$scratch/convert/guo.txt	restored" "$scratch/undone" &&
    [ "$(wc -l <"$scratch/undone")" = 3 ] &&
    tail -n 1 "$scratch/undone" | grep -q '^撤销完成：还原 2 个文件' &&
    [ "$(od -An -tx1 <"$scratch/convert/gan.txt" | tr -d ' \n')" = e5b9b2e5908e ] &&
    [ "$(od -An -tx1 <"$scratch/convert/guo.txt" | tr -d ' \n')" = e59bbd20c2a9 ]; then
    passes=$((passes + 1))
else
    echo "FAIL undo: $(cat "$scratch/undone")"
    failures=$((failures + 1))
fi

# A Chinese search text, set in the box: UTF-8 mode finds the page with a © footer; GBK mode
# finds the GBK page; a Korean text in GBK mode finds nothing and says why.
mkdir -p "$scratch/chinese"
printf '<p>\xe4\xb8\xad\xe6\x96\x87</p>\xc2\xa9 2024' >"$scratch/chinese/utf8.htm"
printf '<p>\xd6\xd0\xce\xc4</p>' >"$scratch/chinese/gbk.htm"
want=$(printf '%s/chinese/utf8.htm\n' "$scratch" | od -An -tx1 | tr -d ' \n')
check "search --utf8 中文" "$want" 0 env QT_QPA_PLATFORM=offscreen "$bench" search --utf8 "$scratch/chinese" 中文
want=$(printf '%s/chinese/gbk.htm\n' "$scratch" | od -An -tx1 | tr -d ' \n')
check "search 中文 in GBK mode" "$want" 0 env QT_QPA_PLATFORM=offscreen "$bench" search "$scratch/chinese" 中文
if QT_QPA_PLATFORM=offscreen "$bench" search "$scratch/chinese" 한국 2>&1 >/dev/null | grep -q '^status: .*GBK'; then
    passes=$((passes + 1))
else
    echo "FAIL search 한국 in GBK mode: no status saying why"
    failures=$((failures + 1))
fi

# The preview of one file: its size shown and its occurrences counted.
if QT_QPA_PLATFORM=offscreen "$bench" preview --utf8 "$scratch/chinese/utf8.htm" 中文 2>&1 >/dev/null |
    grep -q '^previewed 20 bytes, 1 hits, '; then
    passes=$((passes + 1))
else
    echo "FAIL preview: $(QT_QPA_PLATFORM=offscreen "$bench" preview --utf8 "$scratch/chinese/utf8.htm" 中文 2>&1)"
    failures=$((failures + 1))
fi

# The bare timer the benchmark script runs beside a measured run: ready once started, and its
# longest wait said when it is told to stop.
"$bench" pauses >"$scratch/pauses.out" 2>"$scratch/pauses.err" &
pauses=$!
until [ -s "$scratch/pauses.out" ] || ! kill -0 "$pauses" 2>/dev/null; do
    sleep 0.01
done
kill -TERM "$pauses"
wait "$pauses"
status=$?
if [ "$status" = 0 ] && grep -qx ready "$scratch/pauses.out" &&
    grep -qE '^longest timer wait [0-9]+\.[0-9] ms$' "$scratch/pauses.err"; then
    passes=$((passes + 1))
else
    echo "FAIL pauses: status $status, said '$(cat "$scratch/pauses.out" "$scratch/pauses.err")'"
    failures=$((failures + 1))
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
