#!/usr/bin/env bash
# The command as a script meets it: exit statuses, messages in the user's language, exact name
# bytes with -0, a progress line only on a terminal, no display and no Qt library needed.
# Usage: command_test.sh QUARNEL QUARNEL_BENCH
set -u
quarnel=$1
bench=$2
failures=0
passes=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_STATE_HOME=$scratch/state XDG_CONFIG_HOME=$scratch/config
# The command's language only; the shell would warn about a locale the machine lacks.
{ export LANG=zh_CN.UTF-8; unset LC_ALL LC_MESSAGES; } 2>/dev/null

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

hex() {
    od -An -tx1 -v | tr -d ' \n'
}

# expect NAME STATUS SAID COMMAND...: the command's status, and a part of what it says on
# standard error (empty: it says nothing).
expect() {
    local name=$1 want=$2 said=$3
    shift 3
    "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
    local status=$?
    if [ "$status" -ne "$want" ]; then
        fail "$name: status $status, want $want; said: $(cat "$scratch/err")"
    elif [ -z "$said" ] && [ -s "$scratch/err" ]; then
        fail "$name: said '$(cat "$scratch/err")', want nothing"
    elif [ -n "$said" ] && ! grep -qF -- "$said" "$scratch/err"; then
        fail "$name: said '$(cat "$scratch/err")', want '$said'"
    else
        passes=$((passes + 1))
    fi
}

site=$scratch/site
mkdir -p "$site/sub" "$scratch/traditional"
printf '<p>\xe8\x81\x94\xe7\xb3\xbb\xe6\x88\x91\xe4\xbb\xac</p>' >"$site/contact.htm" # 联系我们
printf 'needle' >"$site/sub/$(printf 'line\nbreak.js')"
printf 'needle' >"$site/sub/$(printf 'bad\xff.txt')"   # not UTF-8
printf 'needle' >"$site/$(printf '\xd6\xd0.htm')"      # GBK
printf 'nothing' >"$site/other.js"
printf '\xe9\xa0\xad\xe9\xab\xae' >"$scratch/traditional/done.txt" # 頭髮: nothing to convert
mkdir -p "$scratch/linked"
printf '\xe5\x9b\xbd' >"$scratch/linked/a.txt"
ln "$scratch/linked/a.txt" "$scratch/linked/b.dat" # a second name: never written through

# --- statuses and messages ----------------------------------------------------------------
expect "found" 0 "" "$quarnel" search "$site" needle
expect "found in UTF-8" 0 "" "$quarnel" search --utf8 --ext .htm "$site" 联系
expect "not found" 1 "" "$quarnel" search "$site" haystack
expect "a missing folder" 2 "文件夹不存在" "$quarnel" search "$scratch/missing" needle
expect "a file for a folder" 2 "不是文件夹" "$quarnel" search "$site/other.js" needle
expect "a bad option" 2 "不认识的选项 --bogus" "$quarnel" search --bogus "$site" needle
expect "an unknown extension" 2 "不认识的扩展名" "$quarnel" search --ext .md "$site" needle
expect "a text GBK lacks" 1 "GBK" "$quarnel" search "$site" 한국
# Read as what each file is, a UTF-8 file can hold what GBK lacks.
printf '<p>\xed\x95\x9c\xea\xb5\xad</p>' >"$scratch/traditional/korean.htm" # 한국
expect "a text GBK lacks, each file as it is" 0 "" "$quarnel" search --auto "$scratch/traditional" 한국
grep -qx "$scratch/traditional/korean.htm" "$scratch/out" || fail "--auto: $(cat "$scratch/out")"
rm "$scratch/traditional/korean.htm"
expect "an unknown subcommand" 2 "不认识的命令" "$quarnel" serach "$site" needle
expect "not a folder for the window" 2 "不是文件夹" "$quarnel" "$scratch/missing"
expect "help" 0 "" "$quarnel" --help
grep -q '^  quarnel search' "$scratch/out" || fail "help: $(head -3 "$scratch/out")"
expect "version" 0 "" "$quarnel" --version
grep -qx 'quarnel [0-9.]*' "$scratch/out" || fail "version: $(cat "$scratch/out")"
expect "convert with nothing to convert" 1 "1 个无需转换" "$quarnel" convert --ext .txt \
    "$scratch/traditional"
expect "convert without --ext" 1 "--ext" "$quarnel" convert "$scratch/traditional"
expect "convert a missing folder" 2 "文件夹不存在" "$quarnel" convert --ext .txt "$scratch/missing"
expect "convert a file that cannot be written" 2 "有其他硬链接 1 个" "$quarnel" convert \
    --ext .txt "$scratch/linked"
grep -qx "$scratch/linked/a.txt	unchanged:cannot-write:hard-links" "$scratch/out" ||
    fail "hard links: $(cat "$scratch/out")"
before=$(find "$site" -type f -printf '%p %i %s %T@ %C@\n' | sort; cat "$site/contact.htm" | hex)
expect "a dry run" 0 "将改写 1 个文件（共 3 个字符改变）" "$quarnel" convert --dry-run --ext .htm "$site"
grep -qx "$site/contact.htm	would-rewrite" "$scratch/out" || fail "dry run: $(cat "$scratch/out")"
! grep -q "undo" "$scratch/err" || fail "a dry run offers no undo: $(cat "$scratch/err")"
after=$(find "$site" -type f -printf '%p %i %s %T@ %C@\n' | sort; cat "$site/contact.htm" | hex)
[ "$after" = "$before" ] || fail "a dry run changed the tree"
expect "a dry run in English" 0 "1 files would be rewritten (3 characters changed)" \
    env LANG=en_US.UTF-8 "$quarnel" convert --dry-run --ext .htm "$site"
expect "a dry run with nothing to do" 1 "将改写 0 个文件" "$quarnel" convert --dry-run --ext .txt \
    "$scratch/traditional"
expect "convert" 0 "改写 1 个文件" "$quarnel" convert --ext .htm "$site"
expect "undo" 0 "还原 1 个文件" "$quarnel" undo
expect "undo, nothing left" 1 "上次转换已经撤销" "$quarnel" undo
expect "undo, no conversion" 1 "没有可以撤销的转换" env XDG_STATE_HOME="$scratch/fresh" "$quarnel" undo
# With nowhere to keep a journal the conversion says it cannot be undone, and offers no undo.
expect "convert with no state folder" 0 "这次转换无法撤销" env -u HOME -u XDG_STATE_HOME \
    "$quarnel" convert --ext .htm "$site"
! grep -q "quarnel undo" "$scratch/err" || fail "no journal, yet an undo offered: $(cat "$scratch/err")"
printf '<p>\xe8\x81\x94\xe7\xb3\xbb\xe6\x88\x91\xe4\xbb\xac</p>' >"$site/contact.htm"

# English under an English locale, and LC_ALL before LANG.
expect "in English" 2 "no such folder" env LANG=en_US.UTF-8 "$quarnel" search "$scratch/missing" x
expect "LC_ALL first" 2 "unknown option --bogus" env LC_ALL=en_GB.UTF-8 LANG=zh_CN.UTF-8 \
    "$quarnel" convert --bogus "$site"
expect "a summary in English" 1 "1 with nothing to convert" env LANG=en_US.UTF-8 "$quarnel" \
    convert --ext .txt "$scratch/traditional"

# --- exact name bytes ---------------------------------------------------------------------
# Listed in the walk's order, which is the folder's own: compared as sets here, and in order
# against the window's.
want=$(printf '%s/\xd6\xd0.htm\0%s/sub/line\nbreak.js\0%s/sub/bad\xff.txt\0' "$site" "$site" \
    "$site" | sort -z | hex)
got=$("$quarnel" search -0 "$site" needle | sort -z | hex)
[ "$got" = "$want" ] || fail "-0: got $got, want $want"
got=$("$quarnel" search "$site" needle | hex)
want=$("$quarnel" search -0 "$site" needle | tr '\0' '\n' | hex)
[ "$got" = "$want" ] || fail "one a line: got $got, want $want"
want=$(printf '%s/sub/line\nbreak.js\tnothing-to-convert\0' "$site" | hex)
got=$("$quarnel" convert -0 --ext .js "$site" 2>/dev/null | hex)
[ "${got/"$want"/}" != "$got" ] || fail "convert -0: got $got"
QT_QPA_PLATFORM=offscreen "$bench" search -0 "$site" needle 2>/dev/null >"$scratch/window"
"$quarnel" search -0 "$site" needle | cmp -s - "$scratch/window" ||
    fail "-0: the window lists other bytes"

# --- the clipboard tool on standard input -------------------------------------------------
# 干后 国 © 头, a byte that is not UTF-8 and a zero byte kept, a last line without a break.
want=$(printf '\xe4\xb9\xbe\xe5\xbe\x8c \xe5\x9c\x8b \xc2\xa9\n\xff\0x\n\xe9\xa0\xad' | hex)
got=$(printf '\xe5\xb9\xb2\xe5\x90\x8e \xe5\x9b\xbd \xc2\xa9\n\xff\0x\n\xe5\xa4\xb4' |
    "$quarnel" trad | hex)
[ "$got" = "$want" ] || fail "trad: got $got, want $want"
# Many lines in many reads: the same as one line at a time.
for _ in $(seq 20000); do printf '\xe5\xb9\xb2\xe5\x90\x8e\n'; done >"$scratch/many"
"$quarnel" trad <"$scratch/many" | uniq -c | grep -qx ' *20000 乾後' || fail "trad of many lines"

# --- progress: on a terminal only ---------------------------------------------------------
script -qec "$quarnel search '$site' needle" "$scratch/typescript" >/dev/null </dev/null
grep -qaF '正在查找… ' "$scratch/typescript" || fail "no progress line on a terminal"
grep -qa '100%' "$scratch/typescript" || fail "the progress line never reached 100%"
"$quarnel" search "$site" needle 2>"$scratch/err" | cat >/dev/null
[ ! -s "$scratch/err" ] || fail "progress on a pipe: $(cat -v "$scratch/err")"

# --- no display, no Qt --------------------------------------------------------------------
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$quarnel" search "$site" needle \
    >/dev/null || fail "no display: status $?"
if ldd "$quarnel" | grep -i 'qt\|xcb\|libGL'; then
    fail "the command loads the window's libraries"
fi
# And with every Qt library made unreadable (as root, in a mount namespace of its own, where
# each is covered by an empty file), while the window's program cannot even load.
if [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
    : >"$scratch/empty"
    qtlibs=$(ldd "$(dirname "$quarnel")/quarnel-window" | awk '/libQt6/ { printf "%s ", $3 }')
    hide="for f in $qtlibs; do mount --bind '$scratch/empty' \"\$(realpath \"\$f\")\"; done"
    unshare --mount --propagation private sh -c "$hide
        '$quarnel' search '$site' needle >'$scratch/out' 2>&1 || exit 1
        '$(dirname "$quarnel")/quarnel-window' >/dev/null 2>&1 && exit 2
        exit 0"
    case $? in
    0) [ -s "$scratch/out" ] || fail "without Qt: nothing found" ;;
    1) fail "without Qt the command fails: $(cat "$scratch/out")" ;;
    *) fail "the Qt libraries were not hidden" ;;
    esac
else
    echo "without Qt: not checked here (needs root and mount namespaces); ldd shows none"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
