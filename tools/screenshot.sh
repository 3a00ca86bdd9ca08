#!/usr/bin/env bash
# Takes the screenshot that the AppStream metadata shows (packaging/screenshots/quarnel.png):
# the window after a UTF-8 search of a small generated site, with the first file previewed.
# Usage: xvfb-run -a -s "-screen 0 1280x800x24" tools/screenshot.sh BUILD_DIR OUT.png
set -eu
build=$(realpath "$1")
out=$2
# A short, plain path for the picture.
scratch=${TMPDIR:-/tmp}/quarnel-screenshot
site=$scratch/示例网站
mkdir "$scratch"
pid=
trap 'kill "$pid" 2>/dev/null; rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME=$scratch/config XDG_STATE_HOME=$scratch/state HOME=$scratch
"$build/bench/quarnel-bench" corpus --files 120 --seed 5 "$site" >/dev/null 2>&1
"$build/app/quarnel" "$site" &
pid=$!
wid=
until [ -n "$wid" ]; do
    sleep 0.2
    wid=$(xdotool search --onlyvisible --name '^Quarnel$' 2>/dev/null | head -n 1)
done
xdotool windowfocus --sync "$wid"
# utf8Check, searchEdit, then the first result (the form's own coordinates).
xdotool mousemove --window "$wid" 872 144 click 1
xdotool mousemove --window "$wid" 188 188 click 1
xdotool type --delay 20 -- "联系"
xdotool key Return
sleep 2
xdotool mousemove --window "$wid" 100 260 click 1
sleep 1
import -window "$wid" "$out"
