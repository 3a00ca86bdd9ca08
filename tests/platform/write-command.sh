#!/bin/sh
# Drives "quarnel-bench write PATH" from outside: standard input goes through writeFileBytes and
# the command prints true or false. Usage: write-command.sh QUARNEL_BENCH
set -eu
bench=$1
dir=$(mktemp -d /tmp/quarnel-write-command-XXXXXX)
trap 'chmod -R u+w "$dir"; rm -rf "$dir"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# write NAME EXPECTED: stdin to the command; checks what it printed.
write() {
    said=$(timeout 10 "$bench" write "$dir/$1") || fail "$1: the command failed or hung"
    [ "$said" = "$2" ] || fail "$1: printed '$said', expected '$2'"
}

# Bytes no text tool would keep: zero bytes, GBK, CR LF, a byte-order mark.
printf 'a\000b\326\320\r\n\357\273\277\000' >"$dir/expected"

write new.bin <"$dir/expected" true
cmp -s "$dir/expected" "$dir/new.bin" || fail "new.bin: bytes differ"

head -c 100000 /dev/zero | tr '\0' o >"$dir/long.txt"
write long.txt <"$dir/expected" true
cmp -s "$dir/expected" "$dir/long.txt" || fail "long.txt: old tail kept or bytes differ"

printf 'old' >"$dir/emptied.txt"
write emptied.txt </dev/null true
[ -f "$dir/emptied.txt" ] && [ ! -s "$dir/emptied.txt" ] || fail "emptied.txt: not length 0"

write missing/new.txt <"$dir/expected" false
[ ! -e "$dir/missing" ] || fail "missing/: the folder was created"

printf 'keep' >"$dir/readonly.txt"
chmod 444 "$dir/readonly.txt"
write readonly.txt <"$dir/expected" false
[ "$(cat "$dir/readonly.txt")" = keep ] || fail "readonly.txt: bytes changed"

printf 'keep' >"$dir/pointee.txt"
ln -s pointee.txt "$dir/link.txt"
write link.txt <"$dir/expected" false
[ -L "$dir/link.txt" ] || fail "link.txt: no longer a link"
[ "$(cat "$dir/pointee.txt")" = keep ] || fail "pointee.txt: bytes changed"

mkfifo "$dir/fifo"
write fifo <"$dir/expected" false
[ -p "$dir/fifo" ] || fail "fifo: no longer a FIFO"

leftovers=$(ls -A "$dir" | grep -c '^\.quarnel-tmp-' || true)
[ "$leftovers" -eq 0 ] || fail "$leftovers temporary files left behind"

[ "$failures" -eq 0 ] || exit 1
echo "write command: all cases passed"
