#!/usr/bin/env bash
# The .deb installed into a clean Debian 12 root, as a user's apt would install it: its
# dependencies come from the archive, the command searches, converts and undoes there, and the
# window starts there under an X server of the test's own. The root is made by debootstrap
# once and kept as a tarball, with the packages apt fetched, in CACHE_DIR (or
# $QUARNEL_DEBOOTSTRAP_CACHE); it is remade when it is two weeks old. Without root, debootstrap
# or the archive, the test says so and is skipped (status 77).
# Usage: debian12_install_test.sh PACKAGE_DIR CACHE_DIR
set -u
skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
failures=0
deb=$(ls "$1"/quarnel_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "FAIL: no package in $1"; exit 1; }
deb=$(realpath "$deb")
cache=$(realpath -m "${QUARNEL_DEBOOTSTRAP_CACHE:-$2}")
mirror=${QUARNEL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
base=$cache/bookworm-minbase.tar

# --- inside a mount namespace of its own: every mount goes when it ends ------------------
if [ "${QUARNEL_CHROOT_STAGE:-}" = inside ]; then
    root=$QUARNEL_CHROOT_ROOT
    mkdir -p "$root"
    tar -xf "$base" -C "$root" || { echo "FAIL: cannot unpack $base"; exit 1; }
    mount --bind "$cache/archives" "$root/var/cache/apt/archives"
    mount -t proc proc "$root/proc"
    mount --bind /dev "$root/dev"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    cp "$deb" "$root/tmp/quarnel.deb"
    in_root() {
        chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
            DEBIAN_FRONTEND=noninteractive "$@"
    }
    started=$(date +%s.%N)
    if ! in_root apt-get install -y -q --no-install-recommends /tmp/quarnel.deb >"$root.apt.log" 2>&1; then
        # The lists kept with the root may name versions the archive no longer has.
        in_root apt-get update -q >>"$root.apt.log" 2>&1
        in_root apt-get install -y -q --no-install-recommends /tmp/quarnel.deb \
            >>"$root.apt.log" 2>&1 || { tail -n 20 "$root.apt.log"; echo "FAIL: apt-get install"; exit 1; }
    fi
    apt_seconds=$(awk "BEGIN { print $(date +%s.%N) - $started }")
    in_root dpkg -r quarnel >/dev/null 2>&1
    started=$(date +%s.%N)
    in_root dpkg -i /tmp/quarnel.deb >/dev/null 2>&1 || fail "dpkg -i"
    dpkg_seconds=$(awk "BEGIN { print $(date +%s.%N) - $started }")
    printf 'install: apt-get with its dependencies %.1f s, dpkg -i of the package %.2f s\n' \
        "$apt_seconds" "$dpkg_seconds"

    for binary in /usr/bin/quarnel /usr/libexec/quarnel/quarnel-window; do
        in_root ldd "$binary" | grep 'not found' && fail "$binary misses a library"
    done
    mkdir -p "$root/srv/site/sub"
    printf '<p>\xe8\x81\x94\xe7\xb3\xbb\xe6\x88\x91\xe4\xbb\xac</p>' >"$root/srv/site/contact.htm"
    printf '\xe5\xb9\xb2\xe5\x90\x8e' >"$root/srv/site/sub/gan.txt" # 干后
    [ "$(in_root quarnel search --utf8 /srv/site 联系)" = /srv/site/contact.htm ] ||
        fail "quarnel search in the root"
    [ "$(in_root quarnel convert --ext .txt /srv/site 2>/dev/null)" = \
        "/srv/site/sub/gan.txt	rewritten" ] || fail "quarnel convert in the root"
    [ "$(od -An -tx1 <"$root/srv/site/sub/gan.txt" | tr -d ' \n')" = e4b9bee5be8c ] ||
        fail "the converted file's bytes"
    in_root quarnel undo >/dev/null 2>&1 || fail "quarnel undo in the root"
    [ "$(od -An -tx1 <"$root/srv/site/sub/gan.txt" | tr -d ' \n')" = e5b9b2e5908e ] ||
        fail "the undone file's bytes"

    # The window, on the test's own X server (its socket is reached from the root as well).
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$root.display" 2>/dev/null &
    xvfb=$!
    until [ -s "$root.display" ] || ! kill -0 "$xvfb" 2>/dev/null; do sleep 0.1; done
    display=:$(head -n 1 "$root.display")
    chroot "$root" env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$display" \
        quarnel /srv/site >"$root.window.log" 2>&1 &
    window=$!
    wid=
    for _ in $(seq 600); do
        wid=$(DISPLAY=$display xdotool search --onlyvisible --pid "$window" --name '^Quarnel$' \
            2>/dev/null | head -n 1)
        [ -n "$wid" ] || ! kill -0 "$window" 2>/dev/null && break
        sleep 0.1
    done
    if [ -z "$wid" ]; then
        fail "the window did not appear: $(cat "$root.window.log")"
        kill "$window" 2>/dev/null
    else
        DISPLAY=$display xdotool windowfocus --sync "$wid" key Escape
        for _ in $(seq 300); do
            kill -0 "$window" 2>/dev/null || break
            sleep 0.1
        done
        grep -qx 'folder=@ByteArray(/srv/site)' "$root/root/.config/quarnel/quarnel.conf" ||
            fail "the window did not open on /srv/site"
    fi
    if [ -s "$root.window.log" ]; then
        echo "the window said:"
        head -n 5 "$root.window.log"
    fi
    kill "$window" 2>/dev/null
    wait "$window" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    [ "$failures" -eq 0 ] || exit 1
    exit 0
fi

# --- the root, made once --------------------------------------------------------------------
[ "$(id -u)" -eq 0 ] || skip "debootstrap and chroot need root"
for tool in debootstrap unshare chroot Xvfb xdotool wget; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
mkdir -p "$cache/archives/partial"
run=$(mktemp -d "$cache/run.XXXXXX")
trap 'rm -rf "$run"' EXIT
if [ -s "$base" ] && [ -z "$(find "$base" -mtime +14)" ]; then
    echo "root: kept from $(date -r "$base" +%F)"
else
    timeout 20 wget -q --spider "$mirror/dists/bookworm/Release" ||
        skip "the Debian archive ($mirror) cannot be reached"
    started=$SECONDS
    if ! debootstrap --variant=minbase --cache-dir="$cache/archives" bookworm "$run/base" \
        "$mirror" >"$run/debootstrap.log" 2>&1; then
        tail -n 20 "$run/debootstrap.log"
        skip "debootstrap could not make a root"
    fi
    cp /etc/resolv.conf "$run/base/etc/resolv.conf"
    chroot "$run/base" apt-get update -q >"$run/update.log" 2>&1 ||
        { tail -n 20 "$run/update.log"; skip "apt-get update in the new root failed"; }
    chroot "$run/base" apt-get clean
    tar -C "$run/base" -cf "$base.new" . && mv "$base.new" "$base"
    rm -rf "$run/base"
    echo "root: made by debootstrap in $((SECONDS - started)) s"
fi
started=$SECONDS
QUARNEL_CHROOT_STAGE=inside QUARNEL_CHROOT_ROOT=$run/root QUARNEL_DEBOOTSTRAP_CACHE=$cache \
    unshare --mount --propagation private bash "$0" "$1" "$cache"
status=$?
echo "installed and checked in the root in $((SECONDS - started)) s"
[ "$status" -eq 0 ] && echo "the package installs and runs on a clean Debian 12"
exit "$status"
