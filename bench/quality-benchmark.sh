#!/usr/bin/env bash
# How well each conversion choice gives back human-written Traditional text: the zh_TW and zh_HK
# translations that ordinary Debian packages ship, made Simplified with OpenCC's t2s and
# converted back with every choice and with OpenCC's own s2t, s2tw and s2hk. Prints errors per
# 1,000 Han characters side by side (bench/quality_score.py says how they are counted); asserts
# nothing.
#
# Usage: bench/quality-benchmark.sh CACHE [BUILD] [--top N]
#   CACHE  folder for the downloaded packages and the corpus made of them (made when missing)
#   BUILD  build folder holding bench/quarnel-bench (default: build/ of this checkout)
#   --top N  also list the N most frequent errors of each conversion
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cache=
build=$top/build
details=()
while [ $# -gt 0 ]; do
    case $1 in
    --top) details=(--top "$2") && shift ;;
    -*) echo "unknown option $1" >&2 && exit 2 ;;
    *) if [ -z "$cache" ]; then cache=$1; else build=$1; fi ;;
    esac
    shift
done
[ -n "$cache" ] || { sed -n '9,12p' "$0" >&2; exit 2; }
bench=$build/bench/quarnel-bench
for tool in opencc msgunfmt dpkg apt-get python3; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
[ -x "$bench" ] || { echo "no harness at $bench" >&2; exit 2; }

# Packages of everyday desktop programs whose zh_TW and zh_HK catalogs were written by people;
# together they hold some 290,000 and 220,000 Han characters of translated messages.
packages=(
    aisleriot baobab brasero-common cheese-common eog epiphany-browser-data evince-common
    evolution-common evolution-data-server-common file-roller gdm3 gedit-common
    gnome-bluetooth-3-common gnome-boxes gnome-builder gnome-calculator gnome-calendar
    gnome-characters gnome-chess gnome-clocks gnome-contacts gnome-control-center-data
    gnome-disk-utility gnome-font-viewer gnome-initial-setup gnome-keyring gnome-logs
    gnome-mahjongg gnome-maps gnome-mines gnome-music gnome-nibbles gnome-online-accounts
    gnome-photos gnome-remote-desktop gnome-robots gnome-screenshot gnome-session-common
    gnome-settings-daemon-common gnome-shell-common gnome-software-common gnome-sound-recorder
    gnome-sudoku gnome-system-monitor gnome-terminal-data gnome-text-editor gnome-tweaks
    gnome-weather gstreamer1.0-plugins-base gtk2-engines gucharmap gvfs-common iagno
    libgdata-common libglib2.0-data libgnome-desktop-3-20 libgtk-3-common libgtk-4-common
    libgweather-4-common libnma-common libpeas-common libsecret-common libsoup2.4-common
    mutter-common nautilus-data network-manager-gnome polkitd pulseaudio rhythmbox-data seahorse
    simple-scan thunar-data totem-common xfce4-panel xfce4-settings yelp
)

mkdir -p "$cache/debs"
if [ ! -s "$cache/zh_TW.txt" ] || [ ! -s "$cache/zh_HK.txt" ]; then
    (
        cd "$cache/debs"
        for p in "${packages[@]}"; do
            ls "${p}"_*.deb >/dev/null 2>&1 || apt-get download -q "$p" >/dev/null ||
                echo "could not download $p" >&2
        done
    )
    tree=$(mktemp -d "$cache/tree.XXXXXX")
    for deb in "$cache"/debs/*.deb; do
        dpkg -x "$deb" "$tree"
    done
    for locale in zh_TW zh_HK; do
        find "$tree" -path "*/$locale/LC_MESSAGES/*.mo" | sort | while read -r mo; do
            msgunfmt "$mo"
        done | python3 -c '
import re, sys
# Each translated message on a line of its own, its line breaks made spaces; a message seen
# before is left out, so that the catalogs that share messages do not count them twice.
seen = set()
text = sys.stdin.read()
for head, rest in re.findall(r"^msgstr(?:\[\d+\])? \"(.*)\"((?:\n\".*\")*)", text, re.M):
    body = head + "".join(re.findall(r"\"(.*)\"", rest))
    body = re.sub(r"\\(.)", lambda m: {"n": " ", "t": " "}.get(m.group(1), m.group(1)), body)
    body = body.strip()
    if body and not body.startswith("Project-Id-Version") and body not in seen:
        seen.add(body)
        print(body)
' >"$cache/$locale.txt"
    done
    rm -rf "$tree"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for locale in zh_TW zh_HK; do
    ref=$cache/$locale.txt
    opencc -c t2s -i "$ref" -o "$work/simplified"
    outputs=()
    for variant in trad char tw hk twp; do
        "$bench" trad8 --variant "$variant" <"$work/simplified" >"$work/$variant"
        outputs+=("quarnel $variant=$work/$variant")
    done
    for config in s2t s2tw s2hk s2twp; do
        opencc -c "$config" -i "$work/simplified" -o "$work/$config"
        outputs+=("opencc $config=$work/$config")
    done
    echo
    python3 "$top/bench/quality_score.py" "${details[@]}" "$ref" "${outputs[@]}"
done
