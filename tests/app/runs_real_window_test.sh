#!/usr/bin/env bash
# A search and a conversion in the real window under an X server, typed and clicked as a user
# would; what the window shows is read back through the clipboard.
# Usage (inside xvfb-run): runs_real_window_test.sh QUARNEL ARTIFACT_DIR
set -u
quarnel=$1
artifacts=$2
mkdir -p "$artifacts"
# shellcheck source=tests/app/x11-lib.sh
. "$(dirname "$0")/x11-lib.sh"

# Client points of the controls at the window's first size: a control inside a group box sits
# at the group's place plus its own, and we aim at its middle.
pathEdit="448 37"         # pathGroup 8,8 + 16,17, 848 x 24
txtCheck="495 79"         # 479,67, 72 x 24
convertButton="908 76"    # 864,64, 88 x 24
searchEdit="188 188"      # searchGroup 8,160 + 96,16, 168 x 24
searchButton="298 188"    # searchGroup 8,160 + 266,16, 48 x 24
firstResultLine="60 216"  # searchGroup 8,160 + 8,48: a few pixels into the first item
# Further along the same line: a click there right after one on firstResultLine is no
# double-click, which would open the file.
firstResultLineAgain="160 216"
codeView="642 338"        # contentGroup 328,160 + 4,18, 620 x 320
statusEdit="480 518"      # 0,506, 960 x 24
first_geometry=960x554+476+248

screenshot() {
    import -window root -crop "$first_geometry" "$artifacts/$1" || fail "no screenshot $1"
}

# Every line of resultList as the preview names it in statusEdit, one a line, into listed: the
# first line is clicked, then Down until the selection no longer moves.
list_lines() {
    local previous=
    listed=
    click_at "$firstResultLineAgain"
    status_from_list
    for _ in $(seq 20); do
        [ "$line" = "$previous" ] && break
        listed+="$line"$'\n'
        previous=$line
        press Down
        status_from_list
    done
    listed=${listed%$'\n'}
}

# True once the first line of the list names a file under $found; first is what it names.
# The list has the focus (clicked once before), and Home selects its first line as it fills.
first_line_found() {
    press Home
    status_from_list
    first=$line
    [ "${first#"$found"/}" != "$first" ]
}

# True once statusEdit holds the conversion's summary; summary is what it holds.
summary_shown() {
    click_at "$statusEdit"
    copy_focused_to "$scratch/summary"
    summary=$(cat "$scratch/summary")
    [ "${summary#转换完成}" != "$summary" ]
}

indent() {
    sed 's/^/    /'
}

hex() {
    od -An -tx1 -v "$1" | tr -d ' \n'
}

# --- Search ------------------------------------------------------------------------------------
needle='quarnel-needle'
found=$scratch/search
mkdir -p "$found/sub/deeper"
printf 'hello %s world\n' "$needle" >"$found/a.txt"
printf '<p>%s</p>\n' "$needle" >"$found/中文名.htm"
# GBK: "// 搜索 " NEEDLE " 中文" newline, "第二行" newline.
printf '// \xcb\xd1\xcb\xf7 %s \xd6\xd0\xce\xc4\n\xb5\xda\xb6\xfe\xd0\xd0\n' "$needle" >"$found/gbk.js"
printf 'x = "%s"\n' "$needle" >"$found/sub/deep.py"
printf '%s\n' "$needle" >"$found/sub/deeper/no-extension"
printf 'no match here\n' >"$found/other.css"
printf 'QUARNEL-NEEDLE in capitals\n' >"$found/sub/case.cs"
printf 'quarnel-\nneedle split\n' >"$found/sub/deeper/split.txt"
expected_found=$(printf '%s\n' "$found/a.txt" "$found/中文名.htm" "$found/gbk.js" \
    "$found/sub/deep.py" "$found/sub/deeper/no-extension" | sort)

# --- Conversion -------------------------------------------------------------------------------
converted=$scratch/convert
mkdir -p "$converted/sub"
printf '\xe5\xb9\xb2\xe5\x90\x8e\xe4\xba\x8e\xe7\x9d\x80\n' >"$converted/gan.txt" # 干后于着
printf '\xe5\x9b\xbd\n' >"$converted/sub/guo.txt"                                  # 国
printf '\xb8\xc9\n' >"$converted/sub/gbk.txt"                                      # 干 in GBK
printf 'plain ascii\n' >"$converted/ascii.txt"
printf '\xe5\xb9\xb2\n' >"$converted/skip.htm" # 干, but .htm is not ticked
touch -d '2020-01-02 03:04:05' "$converted/ascii.txt"
ascii_mtime=$(stat -c %Y "$converted/ascii.txt")

if start; then
    click_at "$pathEdit"
    press ctrl+a
    type_text "$found"
    click_at "$searchEdit"
    type_text "$needle"
    click_at "$searchButton"

    # The list fills as the run goes; wait until its first line names a file of the tree.
    first=
    click_at "$firstResultLine"
    wait_until 60 first_line_found ||
        fail "after 查找 the first line of the list names '$first', not a file under $found"
    list_lines
    got_found=$(echo "$listed" | sort)
    if [ "$got_found" != "$expected_found" ]; then
        fail "the search listed:"
        indent <<<"$got_found"
        echo "  expected:"
        indent <<<"$expected_found"
    fi

    # The preview of a line, reached from the first line with the keyboard: the code view
    # holds the file's text (GBK shown as Chinese, with the UFT-8 box clear), also for the file
    # whose name is Chinese.
    for name in 中文名.htm gbk.js; do
        index=$(echo "$listed" | grep -n -x -F "$found/$name" | cut -d: -f1)
        if [ -z "$index" ]; then
            fail "$name is not in the list, so its preview was not checked"
            continue
        fi
        click_at "$firstResultLine"
        for _ in $(seq 2 "$index"); do
            press Down
        done
        status_from_list
        selected=$line
        [ "$selected" = "$found/$name" ] || fail "line $index shows '$selected', not $name"
        click_at "$codeView"
        copy_focused_to "$scratch/preview"
        iconv -f GBK -t UTF-8 "$found/$name" >"$scratch/preview-expected"
        cmp -s "$scratch/preview" "$scratch/preview-expected" ||
            fail "the preview of $name holds $(hex "$scratch/preview"), expected" \
                "$(hex "$scratch/preview-expected")"
    done
    screenshot search.png

    # --- Conversion, in the same window ----------------------------------------------------
    click_at "$pathEdit"
    press ctrl+a
    type_text "$converted"
    click_at "$txtCheck"
    click_at "$convertButton"

    summary=
    wait_until 60 summary_shown
    screenshot convert.png
    if [ "${summary#转换完成}" = "$summary" ]; then
        fail "statusEdit after 简体转繁体 holds '$summary', not a summary starting with 转换完成"
    else
        for part in "改写 2 个文件" "1 个无需转换" "1 个未改动"; do
            [[ "$summary" == *"$part"* ]] || fail "summary '$summary' lacks '$part'"
        done
    fi

    # The exact bytes on disk: 干后于着 rewritten as 乾後於著; 国 as 國, though GB 2312 lacks it;
    # GBK left alone, not being UTF-8; ASCII with nothing to convert and not touched; .htm not
    # picked.
    for case in "gan.txt:e4b9bee5be8ce696bce891970a" "sub/guo.txt:e59c8b0a" "sub/gbk.txt:b8c90a" \
        "ascii.txt:706c61696e2061736369690a" "skip.htm:e5b9b20a"; do
        file=${case%%:*}
        expected=${case#*:}
        got=$(hex "$converted/$file")
        [ "$got" = "$expected" ] || fail "$file holds $got after the conversion, expected $expected"
    done
    [ "$(stat -c %Y "$converted/ascii.txt")" = "$ascii_mtime" ] ||
        fail "ascii.txt was written although its bytes stay the same"

    # The list: the four .txt files, the one left unchanged with its reason beside its path.
    list_lines
    got_converted=$(sort <<<"$listed")
    gbk_line=$(echo "$got_converted" | grep -F "$converted/sub/gbk.txt")
    [[ "$gbk_line" == "$converted/sub/gbk.txt"?*"未改动"* ]] ||
        fail "the line of gbk.txt shows '$gbk_line', expected its path and why it is unchanged"
    expected_converted=$(printf '%s\n' "$converted/gan.txt" "$converted/ascii.txt" \
        "$converted/sub/guo.txt" | sort)
    got_plain=$(echo "$got_converted" | grep -v -F "$converted/sub/gbk.txt")
    if [ "$got_plain" != "$expected_converted" ]; then
        fail "the conversion listed:"
        indent <<<"$got_converted"
        echo "  expected gan.txt, ascii.txt, sub/guo.txt and sub/gbk.txt (marked)"
    fi

    press Escape
    await_exit 30
    if [ "$status" = running ]; then
        fail "Esc did not close the window"
    else
        [ "$status" = 0 ] || fail "the program ended with status $status"
    fi
    stop
fi

echo "screenshots: $artifacts"
finish "all run checks in the real window passed"
