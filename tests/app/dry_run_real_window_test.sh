#!/usr/bin/env bash
# 先预览 in the real window under an X server, clicked and typed as a user would: the dry run
# writes nothing, a click on a file shows it converted with its changes marked (kept as a
# screenshot), F3 and Shift+F3 go from change to change, and 写入 N 个文件 writes it.
# Usage (inside xvfb-run): dry_run_real_window_test.sh QUARNEL ARTIFACT_DIR
set -u
quarnel=$1
artifacts=$2
mkdir -p "$artifacts"
# shellcheck source=tests/app/x11-lib.sh
. "$(dirname "$0")/x11-lib.sh"

# Client points of the controls at the window's first size, aimed at their middle.
pathEdit="448 37"           # pathGroup 8,8 + 16,17, 848 x 24
txtCheck="495 79"           # 479,67, 72 x 24
convertButton="908 76"      # 864,64, 88 x 24
previewFirstCheck="816 116" # 776,108, 80 x 16
firstResultLine="60 216"    # searchGroup 8,160 + 8,48: a few pixels into the first item
codeView="642 338"          # contentGroup 328,160 + 4,18, 620 x 320
statusEdit="480 518"        # 0,506, 960 x 24
first_geometry=960x554+476+248

# True once statusEdit holds a message that starts with $1; message is what it holds.
message_starts() {
    click_at "$statusEdit"
    copy_to "$scratch/message" ctrl+a ctrl+c
    message=$(cat "$scratch/message")
    [ "${message#"$1"}" != "$message" ]
}

hex() {
    od -An -tx1 -v "$1" | tr -d ' \n'
}

# One file whose first change lies far down, so that showing it means scrolling to it, and a
# second change further on; and one with nothing to convert.
tree=$scratch/site
mkdir -p "$tree"
{
    for n in $(seq 60); do
        echo "line $n"
    done
    echo "头发和皇后"
    for n in $(seq 20); do
        echo "more $n"
    done
    echo "国家"
} >"$tree/a.txt"
printf 'plain\n' >"$tree/b.txt"
sed 's/头发/頭髮/; s/国家/國家/' "$tree/a.txt" >"$scratch/converted"
before=$(stat -c '%i %Y %Z' "$tree/a.txt" "$tree/b.txt")
original=$(hex "$tree/a.txt")

if start_window Quarnel "$quarnel" && wait_until 30 geometry_is "$first_geometry" &&
    timeout 30 xdotool windowfocus --sync "$wid"; then
    click_at "$pathEdit"
    press ctrl+a
    xdotool type --delay 15 -- "$tree"
    click_at "$txtCheck"
    click_at "$previewFirstCheck"
    click_at "$convertButton"

    message=
    wait_until 60 message_starts "预览：" ||
        fail "statusEdit after the dry run holds '$message', not its summary"
    for part in "将改写 1 个文件（共 3 个字符改变）" "1 个无需转换" "写入 1 个文件"; do
        [[ "$message" == *"$part"* ]] || fail "the dry run's summary '$message' lacks '$part'"
    done
    [ "$(stat -c '%i %Y %Z' "$tree/a.txt" "$tree/b.txt")" = "$before" ] &&
        [ "$(hex "$tree/a.txt")" = "$original" ] || fail "the dry run touched the files"

    # The line of a.txt: the first or the second.
    click_at "$firstResultLine"
    status_from_list
    if [[ "$line" != "$tree/a.txt"* ]]; then
        press Down
        status_from_list
    fi
    [[ "$line" == "$tree/a.txt"*"将改写，3 个字符改变" ]] ||
        fail "the selected line shows '$line', expected a.txt and its 3 changes"
    # The preview once it is up: a.txt converted, its first change (line 61) in view and
    # selected, the changes marked.
    wait_until 30 painted "620x320+332+178" || fail "the code view shows nothing"
    import -window root -crop "$first_geometry" "$artifacts/dry-run-preview.png" ||
        fail "no screenshot of the preview"

    click_at "$codeView"
    copy_to "$scratch/preview" ctrl+a ctrl+c
    cmp -s "$scratch/preview" "$scratch/converted" ||
        fail "the code view holds $(hex "$scratch/preview"), expected $(hex "$scratch/converted")"
    # From the start: F3 to the first change, again to the second, Shift+F3 back.
    press ctrl+Home
    for step in "F3:頭髮" "F3:國" "shift+F3:頭髮"; do
        copy_to "$scratch/change" "${step%%:*}" ctrl+c
        [ "$(cat "$scratch/change")" = "${step#*:}" ] ||
            fail "${step%%:*} selected '$(cat "$scratch/change")', expected ${step#*:}"
    done

    # 写入 1 个文件: the file as the preview showed it.
    click_at "$convertButton"
    wait_until 60 message_starts "转换完成" ||
        fail "statusEdit after 写入 holds '$message', not the conversion's summary"
    [[ "$message" == *"改写 1 个文件"* ]] || fail "the apply's summary '$message'"
    cmp -s "$tree/a.txt" "$scratch/converted" || fail "a.txt holds $(hex "$tree/a.txt") after 写入"
    [ "$(cat "$tree/b.txt")" = plain ] || fail "b.txt changed"
    import -window root -crop "$first_geometry" "$artifacts/dry-run-applied.png" ||
        fail "no screenshot after 写入"

    press Escape
    await_exit 30
    if [ "$status" = running ]; then
        fail "Esc did not close the window"
    else
        [ "$status" = 0 ] || fail "the program ended with status $status"
    fi
    stop
else
    fail "the window did not come up at $first_geometry"
    stop
fi

echo "screenshots: $artifacts"
finish "the dry run and its apply in the real window passed"
