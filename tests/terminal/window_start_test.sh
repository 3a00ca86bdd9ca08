#!/usr/bin/env bash
# quarnel with no subcommand starts the window: on the folder given, made whole against where
# it was started, or, on a first start with no folder given, in the home folder. The window
# remembers its folder when it closes, which is how the test reads pathEdit.
# Usage (inside xvfb-run): window_start_test.sh QUARNEL
set -u
quarnel=$(realpath "$1")
# shellcheck source=tests/app/x11-lib.sh
. "$(dirname "$0")/../app/x11-lib.sh"
export HOME=$scratch/home
mkdir -p "$HOME" "$scratch/sites/$(printf '\xd6\xd0 site')"
settings=$XDG_CONFIG_HOME/quarnel/quarnel.conf

# got := the folder the window remembered when Esc closed it (a global: whatever starts the
# window must reap it in this shell).
remember() {
    got=
    start_window Quarnel "$@" || return 1
    timeout 30 xdotool windowfocus --sync "$wid"
    xdotool key Escape
    await_exit 60
    [ "$status" = 0 ] || fail "the window did not close on Esc (status $status)"
    stop
    got=$(grep -a '^folder=' "$settings")
}

want() {
    printf 'folder=@ByteArray(%s)' "$1"
}

remember "$quarnel"
[ "$got" = "$(want "$HOME")" ] || fail "a first start opened on '$got', not the home folder"
cd "$scratch/sites" || exit 1
remember "$quarnel" "$(printf './\xd6\xd0 site/')"
cd / || exit 1
# The settings file spells bytes beyond ASCII as \x escapes.
given="$scratch/sites/\\xd6\\xd0 site/"
[ "$got" = "$(want "$given")" ] || fail "quarnel DIR opened on '$got'"
# A remembered folder wins over the home folder.
remember "$quarnel"
[ "$got" = "$(want "$given")" ] || fail "a second start did not take the remembered folder: '$got'"
finish "the window starts where it should"
