#!/usr/bin/env bash
# The .deb holds what a desktop and a software centre look for, its binaries stripped and its
# dependencies computed, and passes lintian (no error) and AppStream's validation.
# Usage: package_test.sh PACKAGE_DIR
set -u
deb=$(ls "$1"/quarnel_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "FAIL: no package in $1"; exit 1; }
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

dpkg-deb -x "$deb" "$scratch/root" || { echo "FAIL: cannot unpack $deb"; exit 1; }
root=$scratch/root

for f in usr/bin/quarnel usr/libexec/quarnel/quarnel-window usr/share/applications/quarnel.desktop \
    usr/share/icons/hicolor/scalable/apps/quarnel.svg usr/share/man/man1/quarnel.1.gz \
    usr/share/doc/quarnel/copyright usr/share/doc/quarnel/changelog.gz; do
    [ -s "$root/$f" ] || fail "$f is not in the package"
done
for size in 16 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x$size/apps/quarnel.png
    [ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x$size" ] ||
        fail "no ${size}x$size icon"
done
for binary in usr/bin/quarnel usr/libexec/quarnel/quarnel-window; do
    if readelf -S "$root/$binary" | grep -q '\.symtab\|\.debug_'; then
        fail "$binary is not stripped"
    fi
done
# The text mode links no window library; the window all of its own.
if readelf -d "$root/usr/bin/quarnel" | grep -i 'NEEDED.*\(qt\|qscintilla\)'; then
    fail "the command links the window's libraries"
fi
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6widgets6 libqscintilla2-qt6 liburing2; do
    [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml 2>/dev/null | head -n 1)
if [ -z "$metainfo" ]; then
    fail "no AppStream metadata"
else
    appstreamcli validate --no-net "$metainfo" >"$scratch/appstream" 2>&1 ||
        fail "appstreamcli validate: $(cat "$scratch/appstream")"
    # The tree as a software centre reads it: the metadata, its desktop entry and icons.
    appstreamcli validate-tree --no-net "$root" >"$scratch/appstream" 2>&1 ||
        fail "appstreamcli validate-tree: $(cat "$scratch/appstream")"
    grep -q '<description>' "$metainfo" && grep -q '<p xml:lang="zh_CN">' "$metainfo" ||
        fail "the description is not in English and Chinese"
    grep -q '<screenshot type="default">' "$metainfo" || fail "no screenshot"
fi
desktop-file-validate "$root/usr/share/applications/quarnel.desktop" || fail "desktop entry"
zcat "$root/usr/share/man/man1/quarnel.1.gz" >"$scratch/quarnel.1"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$scratch/quarnel.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page: $warnings"
grep -q '^\.SH "EXIT STATUS"' "$scratch/quarnel.1" || fail "the manual page has no exit status"

# lintian runs as anyone; it only warns that root should not.
if lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" >"$scratch/lintian" 2>&1; then
    grep '^[EW]:' "$scratch/lintian"
else
    fail "lintian: $(cat "$scratch/lintian")"
fi

[ "$failures" -eq 0 ] || exit 1
echo "the package holds what it should ($(du -k "$deb" | cut -f1) KiB)"
