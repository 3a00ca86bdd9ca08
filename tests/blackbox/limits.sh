#!/usr/bin/env bash
# The window's search, conversion and undo, offscreen, under each limit a desktop may set: few
# descriptors, little address space, one core, few threads for the user. Each run must end with
# status 0, its outcomes must be those of a run without limits, file for file, no byte of any
# file may differ from what the conversion without limits wrote, and the undo must put every
# byte back.
# Usage: limits.sh QUARNEL_BENCH [SANITIZER]  (SANITIZER: empty, ON or thread, as the build's)
set -u
bench=$1
sanitizer=${2:-}
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Nobody must reach the trees for the rows run as that user.
chmod 755 "$scratch"
export QT_QPA_PLATFORM=offscreen
extensions=.htm,.html,.js,.css,.asp,.php,.txt,.cs,.py

# as USER: the environment of a run as USER, its journals, settings and runtime files in a home
# of its own here, never the machine's.
as() {
    local home=$scratch/home-$1
    if [ ! -d "$home" ]; then
        mkdir -p "$home/state" "$home/config" "$home/runtime"
        chmod 700 "$home/runtime"
        chown -R "$1:$(id -gn "$1")" "$home"
    fi
    echo env HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" \
        XDG_RUNTIME_DIR="$home/runtime"
}

# A few thousand files in a few hundred folders, pages in GBK and UTF-8, empty, binary and a
# few of several MiB: enough to exhaust 64 descriptors many times over.
"$bench" corpus --files 3000 --seed 7 "$scratch/tree" >/dev/null || exit 1
needle=QuarnelNeedle

fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# Every file's bytes under a folder, by relative path.
snapshot() {
    (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum) 2>&1
}

# run LABEL WHAT OUT COMMAND...: the command's exit status must be 0.
run() {
    local label=$1 what=$2 out=$3
    shift 3
    timeout 600 "$@" >"$out" 2>"$out.err"
    local status=$?
    if [ "$status" != 0 ]; then
        fail "$label: the $what ended with status $status: $(tail -3 "$out.err")"
        return 1
    fi
}

# The conversion works on a fresh copy, at the same path each time, so that its list compares.
fresh_copy() {
    rm -rf "$scratch/converted"
    cp -a "$scratch/tree" "$scratch/converted"
    local user=${1:-root}
    chown -R "$user:$(id -gn "$user")" "$scratch/converted"
}

# Its list of files and outcomes, and its summary up to what the journal holds.
outcomes() {
    sed '$d' "$1"
    tail -1 "$1" | sed 's/；可撤销.*//'
}

snapshot "$scratch/tree" >"$scratch/original"

# reference SEARCH_FLAGS CONVERT_FLAGS: the flags and the text of the runs from here on, and what
# they give without limits.
reference() {
    read -r -a search_flags <<<"$1"
    read -r -a convert_flags <<<"$2"
    run "no limit" search "$scratch/search.want" $(as root) "$bench" search -0 \
        "${search_flags[@]}" "$scratch/tree" "$needle" || exit 1
    fresh_copy
    run "no limit" conversion "$scratch/convert.want" $(as root) \
        "$bench" convert "${convert_flags[@]}" --ext "$extensions" "$scratch/converted" || exit 1
    outcomes "$scratch/convert.want" >"$scratch/convert.want.outcomes"
    snapshot "$scratch/converted" >"$scratch/converted.want"
    if ! grep -q 'rewritten' "$scratch/convert.want" || [ ! -s "$scratch/search.want" ]; then
        fail "the run without limits found nothing to compare with"
    fi
}
reference "" ""

# check LABEL USER COMMAND...: both runs under the limit the command sets, as USER.
check() {
    local label=$1 user=$2
    shift 2
    if run "$label" search "$scratch/search.got" "$@" $(as "$user") \
        "$bench" search -0 "${search_flags[@]}" "$scratch/tree" "$needle" &&
        ! cmp -s "$scratch/search.want" "$scratch/search.got"; then
        fail "$label: the search listed $(tr -cd '\0' <"$scratch/search.got" | wc -c) files," \
            "not the $(tr -cd '\0' <"$scratch/search.want" | wc -c) of a search without limits:" \
            "$(grep status: "$scratch/search.got.err")"
    fi
    fresh_copy "$user"
    if run "$label" conversion "$scratch/convert.got" "$@" $(as "$user") \
        "$bench" convert "${convert_flags[@]}" --ext "$extensions" "$scratch/converted"; then
        if ! cmp -s "$scratch/convert.want.outcomes" <(outcomes "$scratch/convert.got"); then
            fail "$label: the conversion's outcomes differ from those without limits:" \
                "$(diff "$scratch/convert.want.outcomes" <(outcomes "$scratch/convert.got") |
                    head -5)"
        fi
        if ! cmp -s "$scratch/converted.want" <(snapshot "$scratch/converted"); then
            fail "$label: the converted files' bytes differ from those without limits"
        fi
        if run "$label" undo "$scratch/undo.got" "$@" $(as "$user") "$bench" undo &&
            ! cmp -s "$scratch/original" <(snapshot "$scratch/converted"); then
            fail "$label: the undo did not put every file back: $(tail -1 "$scratch/undo.got")"
        fi
    fi
}

for descriptors in 64 32 20; do
    check "ulimit -n $descriptors" root prlimit --nofile="$descriptors"
done
if [ -n "$sanitizer" ]; then
    echo "skip: ulimit -v rows: a sanitizer's shadow memory takes more address space than any"
    echo "  such limit leaves"
else
    for megabytes in 800 1200; do
        check "ulimit -v $megabytes MB" root prlimit --as=$((megabytes * 1000 * 1000))
    done
fi
core=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
check "one core (taskset -c $core)" root taskset -c "$core"
# A limit on threads holds only for a user other than root.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    for threads in 4 8 16 24; do
        check "$threads threads for the user" nobody \
            setpriv --reuid=nobody --regid=nogroup --clear-groups prlimit --nproc="$threads"
    done
else
    echo "skip: thread limit rows: only root can run them as another user"
fi

# Each file read as what it is, with its hits and the first one's line, for a text in both
# encodings; GBK files converted too, by phrase, under the tightest of each kind of limit.
needle=版权所有
reference "--auto --counts" "--gbk --variant tw"
if ! grep -q 'rewritten:gbk' "$scratch/convert.want"; then
    fail "the conversion without limits wrote no GBK file back in GBK"
fi
check "ulimit -n 20, --auto and --gbk" root prlimit --nofile=20
if [ -z "$sanitizer" ]; then
    check "ulimit -v 800 MB, --auto and --gbk" root prlimit --as=800000000
fi
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    check "4 threads for the user, --auto and --gbk" nobody \
        setpriv --reuid=nobody --regid=nogroup --clear-groups prlimit --nproc=4
fi

# A dry run and its apply in one window, under the tightest limits of descriptors and threads:
# what the apply writes must be what a conversion without limits writes.
reference "" "--review"
check "ulimit -n 20, a dry run and its apply" root prlimit --nofile=20
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    check "4 threads for the user, a dry run and its apply" nobody \
        setpriv --reuid=nobody --regid=nogroup --clear-groups prlimit --nproc=4
fi

if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo "every run under each limit ended and gave what a run without limits gives"
