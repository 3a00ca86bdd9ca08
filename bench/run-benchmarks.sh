#!/usr/bin/env bash
# Every benchmark of the project side by side with the tools it is measured against, on
# generated corpora. Prints figures only; asserts nothing.
#
# The commands of one measurement run in turn, round after round (A B C A B C ...), so that a
# busy machine slows them alike; a figure is the median over the rounds, and a ratio is the
# median of the rounds' own ratios. Every timed run also gives its peak memory (/usr/bin/time)
# and, for the window's runs, the longest time an event waited (the harness's own probe).
set -euo pipefail

usage() {
    cat <<'EOF'
Usage: bench/run-benchmarks.sh [OPTIONS]
  --build DIR       build folder holding bench/quarnel-bench (default: build/ of this checkout)
  --sizes N,N,...   corpus sizes in files (default: 2000,20000,100000)
  --runs N          timed rounds of each measurement (default: 5)
  --quick           sizes 2000,20000, 3 rounds, a 256 MiB big file measured once
  --data DIR        keep the corpora in DIR (as c2k, c20k, c100k, ...) and reuse those present
                    (default: generated in the work folder)
  --work DIR        make the scratch folder inside DIR (default: $TMPDIR, else /tmp)
  --keep            keep the scratch folder (and the corpora generated in it)
  --big-mib N       size of the big file added to the 20k corpus (default: 1024)
  --million DIR     also measure the walk and the search per file on the 20k and 100k corpora
                    and on the million-file corpus in DIR (generated there when missing; give
                    --data too, or the 20k and 100k corpora are made anew in the work folder)
  --cores N         run everything (Quarnel, the tools it is measured against, the load) on the
                    first N cores this script may use, as on a machine of N cores
  --skip LIST       leave out sections:
                    foundation,startup,check,search,cold,walk,convert,load,big,preview
  -h, --help        this text
EOF
}

top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
sizes=2000,20000,100000
runs=5
big_mib=1024
big_runs=3
data=
work=
keep=false
million=
skip=,
cores=
arguments=("$@")
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2 && shift ;;
    --sizes) sizes=$2 && shift ;;
    --runs) runs=$2 && shift ;;
    --quick) sizes=2000,20000 runs=3 big_mib=256 big_runs=1 ;;
    --data) data=$2 && shift ;;
    --work) work=$2 && shift ;;
    --keep) keep=true ;;
    --big-mib) big_mib=$2 && shift ;;
    --million) million=$2 && shift ;;
    --cores) cores=$2 && shift ;;
    --skip) skip=,$2, && shift ;;
    -h | --help) usage && exit 0 ;;
    *) usage >&2 && exit 2 ;;
    esac
    shift
done
big_runs=$((big_runs < runs ? big_runs : runs))
if [ -n "$cores" ] && [ -z "${QUARNEL_BENCH_CORES:-}" ]; then
    allowed=$(taskset -pc $$ | sed 's/.*: //')
    first=$(python3 -c 'import os, sys; n = int(sys.argv[1]); c = sorted(os.sched_getaffinity(0))
if not 0 < n <= len(c): sys.exit("--cores takes 1 to %d" % len(c))
print(",".join(map(str, c[:n])))' "$cores") || exit 2
    echo "on cores $first of $allowed"
    # Every process this script starts inherits the cores, so each sizes its threads to them.
    QUARNEL_BENCH_CORES=$first exec taskset -c "$first" "$0" "${arguments[@]}"
fi
bench=$(realpath "$build/bench/quarnel-bench")
if [ ! -x "$bench" ]; then
    echo "no harness at $bench: cmake --build BUILD --target quarnel-bench" >&2
    exit 2
fi
for tool in rg grep find /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2 && exit 2; }
done
IFS=, read -r -a size_list <<<"$sizes"

mkdir -p "${work:=${TMPDIR:-/tmp}}"
work=$(mktemp -d "$(realpath "$work")/quarnel-bench-XXXXXX")
[ -n "$data" ] && mkdir -p "$data" && data=$(realpath "$data")
corpora=${data:-$work/corpora}
load_pids=()
pauses_pid=
running=

stop_load() {
    if [ ${#load_pids[@]} -gt 0 ]; then
        kill "${load_pids[@]}" 2>/dev/null || true
        wait "${load_pids[@]}" 2>/dev/null || true
        load_pids=()
    fi
}
cleanup() {
    stop_load
    if [ -n "$pauses_pid" ]; then
        kill "$pauses_pid" 2>/dev/null || true
    fi
    if [ -n "$running" ]; then
        pkill -P "$running" 2>/dev/null || true
        kill "$running" 2>/dev/null || true
        wait "$running" 2>/dev/null || true
    fi
    if $keep; then
        echo "kept: $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Two busy loops for the measurements under load: one a core on two cores (as with --cores 2).
start_load() {
    yes >/dev/null &
    load_pids+=($!)
    yes >/dev/null &
    load_pids+=($!)
}

# The longest event wait of previews of FILE (UTF-8), in ms: the highest of $big_runs rounds each,
# quiet and beside two busy loops, on every core this script may use and on the first two of
# them (the load on those two as well); then the peak memory over the file's size, for a file
# of 64 MiB or more.
two_cores=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')
preview_waits() {
    local name=$1 file=$2 on cores loaded round w worst peak highest=0 waits=()
    for on in all two; do
        cores=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0)))))')
        [ "$on" = two ] && cores=$two_cores
        for loaded in false true; do
            if $loaded; then
                taskset -c "$cores" yes >/dev/null &
                load_pids+=($!)
                taskset -c "$cores" yes >/dev/null &
                load_pids+=($!)
            fi
            worst=0
            for ((round = 1; round <= big_runs; round++)); do
                w=$(/usr/bin/time -f 'peak %M' taskset -c "$cores" "$bench" preview --utf8 "$file" 2>&1 |
                    sed -n 's/.*longest event wait \([0-9.]*\) ms.*/\1/p; s/^peak \([0-9]*\)$/peak \1/p')
                peak=$(echo "$w" | sed -n 's/^peak //p')
                w=$(echo "$w" | grep -v '^peak' | head -n 1)
                worst=$(awk -v a="$worst" -v b="${w:-0}" 'BEGIN { print (b > a ? b : a) }')
                highest=$(awk -v a="$highest" -v b="${peak:-0}" 'BEGIN { print (b > a ? b : a) }')
            done
            $loaded && stop_load
            waits+=("$worst")
        done
    done
    # Beside a small file the process's own memory is all there is to see.
    printf '  %-30s%9s%9s%9s%9s%12s\n' "$name" "${waits[@]}" "$(awk -v k="$highest" \
        -v b="$(stat -c %s "$file")" 'BEGIN { if (b < 2 ^ 26) print "-"; else printf "%.2f", k * 1024 / b }')"
}
preview_heading() {
    printf '  %-30s%9s%9s%9s%9s%12s   %s\n' "preview, longest wait in ms" quiet loaded \
        "2 quiet" "2 loaded" "peak/file" "goal: < 50 ms; peak < 2"
}

# The conversions' journals beside the copies they convert (same file system, so originals are
# kept as links, as in a home folder) and away from the user's own.
export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
mkdir -p "$work/empty" "$corpora"
samples=$work/samples.tsv
: >"$samples"
extensions=.asp,.js,.css,.htm,.html,.txt,.php,.cs,.py
needle=QuarnelNeedle

skipped() { [[ $skip == *,$1,* ]]; }

# c2k, c20k, c100k, c1m: the names the corpora keep in a data folder.
size_name() {
    local n=$1
    if ((n % 1000000 == 0)); then
        echo "$((n / 1000000))m"
    elif ((n % 1000 == 0)); then
        echo "$((n / 1000))k"
    else
        echo "$n"
    fi
}

# The corpus of N files, generated under a temporary name so that an interrupted run never
# leaves a partial one to be reused.
corpus_of() {
    local n=$1 dir=${2:-$corpora/c$(size_name "$1")}
    # An empty folder, as made by hand for --million, is one to fill.
    if [ ! -d "$dir" ] || [ -z "$(ls -A "$dir")" ]; then
        rmdir "$dir" 2>/dev/null || true
        rm -rf "$dir.partial"
        "$bench" corpus --files "$n" --seed 1 "$dir.partial" >&2
        mv "$dir.partial" "$dir"
    fi
    echo "$dir"
}

mib_of() { du -s --apparent-size --block-size=1M "$1" | cut -f1; }

can_drop=false
if (sync && echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
    can_drop=true
fi

# The command that LABEL names, on the folders $dir (searched) and $copy (converted, a fresh
# copy of $pristine each run).
set_command() {
    case $1 in
    q-gbk) cmd=("$bench" search "$dir" "$needle") ;;
    q-utf8) cmd=("$bench" search --utf8 "$dir" "$needle") ;;
    q-auto) cmd=("$bench" search --auto "$dir" "$needle") ;;
    q-click) cmd=("$bench" search --repeat "$clicks" "$dir" "$needle") ;;
    direct) cmd=("$bench" floor --read --threads "$direct_threads" "$dir") ;;
    grep) cmd=(grep -rlF "$needle" "$dir") ;;
    rg1) cmd=(rg -j1 -lF -uuu "$needle" "$dir") ;;
    rg) cmd=(rg -lF -uuu "$needle" "$dir") ;;
    walk) cmd=("$bench" walk "$dir") ;;
    walk-empty) cmd=("$bench" walk "$work/empty") ;;
    find) cmd=(find "$dir" -type f) ;;
    convert) cmd=("$bench" convert --ext "$extensions" "$copy") ;;
    convert-*) cmd=("$bench" convert --variant "${1#convert-}" --ext "$extensions" "$copy") ;;
    dry-run) cmd=("$bench" convert --dry-run --ext "$extensions" "$copy") ;;
    rewrite) cmd=("$bench" rewrite --ext "$extensions" "$copy") ;;
    floor) cmd=("$bench" floor --ext "$extensions" "$copy") ;;
    startup) cmd=("$bench" startup) ;;
    bare) cmd=("$bench" startup --bare) ;;
    chinese) cmd=("$bench" startup --chinese) ;;
    *) echo "unknown command $1" >&2 && exit 2 ;;
    esac
}

label_of() {
    case $1 in
    q-gbk) echo "Quarnel search, GBK" ;;
    q-utf8) echo "Quarnel search, UTF-8" ;;
    q-auto) echo "Quarnel search, auto" ;;
    q-click) echo "click to last result" ;;
    direct) echo "device, direct reads" ;;
    grep) echo "grep -rlF" ;;
    rg1) echo "rg -j1 -lF -uuu" ;;
    rg) echo "rg -lF -uuu" ;;
    walk) echo "Quarnel walk" ;;
    walk-empty) echo "  of an empty folder" ;;
    find) echo "find -type f" ;;
    convert) echo "Quarnel convert" ;;
    convert-*) echo "  --variant ${1#convert-}" ;;
    dry-run) echo "Quarnel dry run (先预览)" ;;
    rewrite) echo "rewrite (unsafe baseline)" ;;
    floor) echo "crash-safe floor" ;;
    startup) echo "Quarnel, window painted" ;;
    bare) echo "bare Qt, empty window" ;;
    chinese) echo "Qt window with Chinese text" ;;
    esac
}

# Untimed, before each run: a fresh copy to convert; for a cold run, an empty page cache, then
# the program itself loaded again (on an empty folder), so that the figure is the corpus's reading
# and not the loading of the program's libraries.
prepare() {
    local label=$1 temperature=$2
    case $label in
    convert | convert-* | dry-run | rewrite | floor)
        rm -rf "$copy" "$XDG_STATE_HOME"
        mkdir -m 700 "$XDG_STATE_HOME"
        cp -a "$pristine" "$copy"
        sync
        ;;
    esac
    if [ "$temperature" = cold ]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
        case $label in
        q-*) "$bench" search "$work/empty" "$needle" >/dev/null 2>&1 ;;
        grep) grep -rlF "$needle" "$work/empty" || true ;;
        rg*) rg -lF -uuu "$needle" "$work/empty" || true ;;
        esac
    fi
}

# The machine's own pauses during a window's run: a bare timer in a process of its own (see
# quarnel-bench pauses), started before the run and stopped after it.
start_pauses() {
    "$bench" pauses >"$work/pauses.out" 2>"$work/pauses" &
    pauses_pid=$!
    until [ -s "$work/pauses.out" ] || ! kill -0 "$pauses_pid" 2>/dev/null; do
        sleep 0.01
    done
}
stop_pauses() {
    kill "$pauses_pid" 2>/dev/null || true
    wait "$pauses_pid" 2>/dev/null || true
    pauses_pid=
    pause_ms=$(sed -n 's/.*longest timer wait \([0-9.]*\) ms.*/\1/p' "$work/pauses")
}

# One run of LABEL, its figures appended to the samples:
# section, size, label, round, seconds, peak KiB, longest event wait in ms, exit status, and the
# bare timer's longest wait in ms over the same run.
run_once() {
    local section=$1 size=$2 label=$3 round=$4 start end status wait_ms pause_ms= seconds
    set_command "$label"
    case $label in
    q-* | convert | convert-* | dry-run) start_pauses ;;
    esac
    start=${EPOCHREALTIME/[.,]/}
    status=0
    # In the background, so that a signal to this script is handled at once (see cleanup).
    /usr/bin/time -f %M -o "$work/peak" "${cmd[@]}" >"$work/stdout" 2>"$work/stderr" &
    running=$!
    wait "$running" || status=$?
    running=
    end=${EPOCHREALTIME/[.,]/}
    if [ -n "$pauses_pid" ]; then
        stop_pauses
    fi
    if [ "$status" -ne 0 ]; then
        echo "  ($label exited with status $status: $(grep -v '^Command' "$work/stderr" | head -n 1))"
    fi
    wait_ms=$(sed -n 's/.*longest event wait \([0-9.]*\) ms.*/\1/p' "$work/stderr")
    seconds=$(((end - start) / 1000000)).$(printf %06d $(((end - start) % 1000000)))
    case $label in
    # What the user waits for in a running window: the median click of the run, the first two
    # left out (the window's own start and the first reading of the tree).
    q-click)
        seconds=$(awk '$1 == "click" && $2 > 2 { print $3 }' "$work/stderr" | sort -g |
            awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : "-" }')
        ;;
    # The reading alone, after the untimed listing of the files.
    direct) seconds=$(head -n 1 "$work/stdout") ;;
    esac
    : >"$work/stdout"
    if [ "$round" -gt 0 ]; then
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$section" "$size" "$label" "$round" \
            "$seconds" \
            "$(tail -n 1 "$work/peak")" "${wait_ms:--}" "$status" "${pause_ms:--}" >>"$samples"
    fi
}

# run_rounds SECTION SIZE TEMPERATURE WARMUPS LABEL...: WARMUPS untimed rounds, then $rounds
# rounds of the labelled commands in turn.
run_rounds() {
    local section=$1 size=$2 temperature=$3 warmups=$4 round label
    shift 4
    for ((round = 1 - warmups; round <= rounds; round++)); do
        for label in "$@"; do
            prepare "$label" "$temperature"
            run_once "$section" "$size" "$label" "$round"
        done
    done
}

# The figures of one column (5 seconds, 6 peak, 7 wait, 9 the bare timer's wait) of the samples
# of a label: median, minimum and maximum.
stats() {
    awk -F'\t' -v s="$1" -v z="$2" -v l="$3" -v c="$4" \
        '$1 == s && $2 == z && $3 == l && $c != "-" { print $c }' "$samples" | sort -g |
        awk '{ v[NR] = $1 } END {
            if (NR == 0) { print "- - -"; exit }
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            print m, v[1], v[NR] }'
}

# The median over the rounds of A's time over B's, in the same round.
ratio() {
    local section=$1 size=$2 a=$3 b=$4
    awk -F'\t' -v s="$section" -v z="$size" -v a="$a" -v b="$b" '
        $1 == s && $2 == z && $3 == a { ta[$4] = $5 }
        $1 == s && $2 == z && $3 == b { tb[$4] = $5 }
        END { for (r in ta) if ((r in tb) && tb[r] > 0) print ta[r] / tb[r] }' "$samples" |
        sort -g | awk '{ v[NR] = $1 } END {
            if (NR == 0) { print "-"; exit }
            printf "%.2f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# A table of the labels' figures in one section.
report() {
    local section=$1 size=$2 label t p w bare failed
    shift 2
    printf '  %-26s %9s  %-17s %11s  %s\n' "" median "min-max" "peak memory" \
        "longest event wait: median / max (a bare timer's: median / max)"
    for label in "$@"; do
        read -r -a t <<<"$(stats "$section" "$size" "$label" 5)"
        read -r -a p <<<"$(stats "$section" "$size" "$label" 6)"
        read -r -a w <<<"$(stats "$section" "$size" "$label" 7)"
        read -r -a bare <<<"$(stats "$section" "$size" "$label" 9)"
        printf '  %-26s %7.3f s  %-17s %7.1f MiB' "$(label_of "$label")" "${t[0]}" \
            "$(printf '%.3f-%.3f s' "${t[1]}" "${t[2]}")" \
            "$(awk -v k="${p[0]}" 'BEGIN { print k / 1024 }')"
        [ "${w[0]}" != - ] && printf '  %6.1f / %.1f ms' "${w[0]}" "${w[2]}"
        [ "${bare[0]}" != - ] && printf '  (%.1f / %.1f)' "${bare[0]}" "${bare[2]}"
        failed=$(awk -F'\t' -v s="$section" -v z="$size" -v l="$label" \
            '$1 == s && $2 == z && $3 == l && $8 != 0 { print $8 }' "$samples" | sort -u |
            tr '\n' ' ')
        [ -n "$failed" ] && printf '  (exit status %s)' "$failed"
        echo
    done
}

header() {
    echo
    echo "== $1"
}

echo "Quarnel benchmarks: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "harness $bench; $(rg --version 2>/dev/null | head -n 1); $(grep --version | head -n 1)"
echo "sizes $sizes; $runs rounds a measurement; work folder $work; corpora in $corpora"
if $can_drop; then
    echo "cold cache: dropped before each cold run (sync; echo 3 > /proc/sys/vm/drop_caches)"
else
    echo "cold cache: this machine does not let the page cache be dropped; cold runs are skipped"
fi

if ! skipped foundation; then
    header "The foundation and the table"
    "$bench" time find recode walk trad
fi

if ! skipped startup; then
    header "Start-up to the first painted window and out again, whole process: $runs rounds after a warm-up"
    rounds=$runs
    run_rounds startup 0 warm 1 startup chinese bare
    report startup 0 startup chinese bare
    echo "  Quarnel / Qt window with Chinese text: $(ratio startup 0 startup chinese) (goal <= 1.2)"
    echo "  Quarnel / bare Qt: $(ratio startup 0 startup bare)"
fi

header "Corpora"
declare -A corpus_dir
for n in "${size_list[@]}"; do
    corpus_dir[$n]=$(corpus_of "$n")
    echo "  c$(size_name "$n"): $n files, $(mib_of "${corpus_dir[$n]}") MiB, ${corpus_dir[$n]}"
done

if ! skipped check; then
    header "The lists against the designed reference (tests/content/check_content.py): search in both modes and the conversion"
    for n in "${size_list[@]}"; do
        if ((n > 200000)); then
            echo "  c$(size_name "$n"): left out, the reference holds the whole tree in memory"
            continue
        fi
        status=0
        TMPDIR=$work python3 "$top/tests/content/check_content.py" --bench "$bench" \
            --tree "${corpus_dir[$n]}" --needle "$needle" >"$work/check" 2>&1 || status=$?
        rm -rf "$XDG_STATE_HOME" && mkdir -m 700 "$XDG_STATE_HOME"
        if [ $status -eq 0 ]; then
            echo "  c$(size_name "$n"): identical, in order ($(head -n 1 "$work/check"))"
            grep -E '^  (search|conversion:)' "$work/check" | sed 's/^/  /' || true
        else
            echo "  c$(size_name "$n"): DIFFERENT (exit status $status):"
            sed 's/^/    /' "$work/check"
        fi
    done
fi

rounds=$runs
searchers=(q-gbk q-utf8 q-auto q-click grep rg1 rg)
# Clicks a q-click run times, and readers at once for the device's direct reads: enough for the
# device's queue, as the kernel's own reading ahead keeps it busy for rg.
clicks=9
direct_threads=64
for n in "${size_list[@]}"; do
    dir=${corpus_dir[$n]}
    name=c$(size_name "$n")
    if ! skipped search; then
        header "Search for $needle, warm page cache: $name, $rounds rounds after a warm-up"
        run_rounds search "$n" warm 1 "${searchers[@]}"
        report search "$n" "${searchers[@]}"
    fi
    if ! skipped cold && $can_drop; then
        header "Search, cold page cache: $name, $rounds rounds"
        run_rounds cold "$n" cold 0 q-gbk q-utf8 rg1 rg direct
        report cold "$n" q-gbk q-utf8 rg1 rg direct
    fi
    if ! skipped walk; then
        header "The walk: $name, $rounds rounds after a warm-up"
        # The harness's own start (it loads the window's libraries) is the walk of an empty folder.
        run_rounds walk "$n" warm 1 walk find walk-empty
        report walk "$n" walk find walk-empty
    fi
    if ! skipped convert; then
        header "Conversion against an unsafe in-place rewrite, a fresh copy each run: $name, $rounds rounds"
        pristine=$dir copy=$work/copy
        # The default (繁体), then each other choice.
        run_rounds convert "$n" warm 0 convert convert-char convert-tw convert-hk convert-twp \
            dry-run rewrite floor
        report convert "$n" convert convert-char convert-tw convert-hk convert-twp dry-run rewrite \
            floor
    fi
    if ! skipped load; then
        header "Under load (two busy loops): $name, $rounds rounds"
        pristine=$dir copy=$work/copy
        start_load
        run_rounds load "$n" warm 1 q-gbk q-utf8
        run_rounds load "$n" warm 0 convert
        stop_load
        report load "$n" q-gbk q-utf8 convert
    fi
done
rm -rf "$work/copy"

big_bytes=$((big_mib * 1024 * 1024))
if ! skipped big; then
    # The big file repeats a UTF-8 page of the corpus that the conversion rewrites and that holds
    # no needle, so that both runs read it to the end; spaces make up the exact size.
    header "Big file: c20k plus one $big_mib MiB UTF-8 file, under load, rounds: $big_runs"
    pick=$work/pick
    rm -rf "$pick" "$pick-converted"
    "$bench" corpus --files 300 --seed 1 "$pick" >/dev/null
    cp -a "$pick" "$pick-converted"
    "$bench" convert -0 --ext .txt,.htm,.html "$pick-converted" 2>/dev/null |
        tr '\0' '\n' | sed -n 's/\trewritten$//p' >"$work/rewritten"
    page=
    while read -r converted; do
        original=$pick${converted#"$pick-converted"}
        if [ -s "$original" ] && [ "$(head -c 3 "$original" | od -An -tx1 | tr -d ' ')" != efbbbf ] &&
            ! grep -qF "$needle" "$original" &&
            [ "$(stat -c %s "$original")" -gt "$(stat -c %s "${page:-/dev/null}")" ]; then
            page=$original
        fi
    done <"$work/rewritten"
    rm -rf "$XDG_STATE_HOME" && mkdir -m 700 "$XDG_STATE_HOME"
    if [ -z "$page" ]; then
        echo "  no page to repeat: the conversion rewrote no UTF-8 page without the needle" >&2
        exit 1
    fi
    big=$work/big
    rm -rf "$big"
    cp -a "$(corpus_of 20000)" "$big"
    for ((k = 0; k < (1 << 20) / $(stat -c %s "$page") + 1; k++)); do
        cat "$page"
    done >"$work/chunk"
    chunk=$(stat -c %s "$work/chunk")
    for ((k = 0; k < big_bytes / chunk; k++)); do
        cat "$work/chunk"
    done >"$big/big.txt"
    head -c $((big_bytes % chunk)) /dev/zero | tr '\0' ' ' >>"$big/big.txt"
    rm -rf "$pick" "$pick-converted" "$work/chunk"
    echo "  big.txt: $(stat -c %s "$big/big.txt") bytes, repeating ${page#"$pick/"}"
    dir=$big pristine=$big copy=$work/copy rounds=$big_runs
    start_load
    run_rounds big big warm 1 q-gbk q-utf8
    run_rounds big big warm 0 convert
    stop_load
    report big big q-gbk q-utf8 convert
    read -r -a p <<<"$(stats big big convert 6)"
    echo "  conversion's peak memory: $(awk -v k="${p[2]}" -v b="$big_bytes" \
        'BEGIN { printf "%.2f", k * 1024 / b }') x the big file (the highest round)"
    preview_heading
    preview_waits "big.txt ($big_mib MiB)" "$big/big.txt"
    rm -rf "$big" "$work/copy"
    rounds=$runs
fi

if ! skipped preview; then
    header "Preview of the largest file of c$(size_name "${size_list[-1]}"), and memory over ten previews of it"
    largest_file=$(find "${corpus_dir[${size_list[-1]}]}" -type f -printf '%s %p\n' | sort -n |
        tail -n 1 | cut -d' ' -f2-)
    for mode in "" --utf8; do
        # shellcheck disable=SC2086
        "$bench" preview $mode --repeat 10 "$largest_file" "$needle" 2>&1
    done
    idle=$(/usr/bin/time -f %M "$bench" search "$work/empty" "$needle" 2>&1 >/dev/null | tail -n 1)
    echo "  a search of an empty folder: peak $idle KiB"
    # A dry run's preview of a page with 10,000 changes marked, shown and paged through to its
    # end: how long an event waits meanwhile.
    mkdir -p "$work/marks"
    for ((line = 0; line < 5000; line++)); do
        echo "line $line: 国家 and 头发 here"
    done >"$work/marks/page.txt"
    for ((round = 1; round <= 3; round++)); do
        "$bench" preview --dry-run "$work/marks/page.txt" 2>&1 | grep '^previewed'
    done
    rm -rf "$work/marks"
    # Minified text whose every line mixes many scripts, each a font of its own: what the pane's
    # paint has most to shape. One line of 1.7 MB, and lines of 2.4 KB as in a JSON of names.
    python3 - "$work/scripts" <<'PYTHON'
import sys
words = ["Zürich", "Москва", "Αθήνα", "القاهرة", "ירושלים", "दिल्ली", "กรุงเทพ", "北京市", "東京都",
         "서울", "Երևան", "თბილისი", "ঢাকা", "Hà Nội", "Київ", "تهران", "Addis Ababa"]
entries = ['{"id":%d,"name":"%s","native":"%s","alt":["%s","%s"]}'
           % (k, words[k % 17], words[(k * 7 + 3) % 17], words[(k * 5 + 1) % 17],
              words[(k * 3 + 2) % 17]) for k in range(20000)]
line = "[" + ",".join(entries) + "]"
with open(sys.argv[1] + "-line.json", "w", encoding="utf-8") as f:
    f.write(line)
with open(sys.argv[1] + "-lines.json", "w", encoding="utf-8") as f:
    for k in range(0, len(entries), 24):
        f.write(",".join(entries[k:k + 24]) + ",\n")
PYTHON
    preview_heading
    preview_waits "many scripts, one 1.7 MB line" "$work/scripts-line.json"
    preview_waits "many scripts, 2.4 KB lines" "$work/scripts-lines.json"
    rm -f "$work/scripts-line.json" "$work/scripts-lines.json"
fi

if [ -n "$million" ]; then
    rounds=3
    header "Time per file as the tree grows: warm page cache, $rounds rounds after a warm-up each"
    mkdir -p "$(dirname "$million")"
    million=$(realpath -m "$million")
    scale=("$(corpus_of 20000)" "$(corpus_of 100000)" "$(corpus_of 1000000 "$million")")
    printf '  %-10s %9s %12s %12s %12s %11s %11s %11s\n' "" files "walk µs" "GBK µs" \
        "UTF-8 µs" "walk KiB" "GBK KiB" "UTF-8 KiB"
    for dir in "${scale[@]}"; do
        files=$("$bench" walk -0 "$dir" | tr -cd '\0' | wc -c)
        run_rounds scale "$files" warm 1 walk q-gbk q-utf8
        row=()
        for label in walk q-gbk q-utf8; do
            read -r -a t <<<"$(stats scale "$files" "$label" 5)"
            row+=("$(awk -v s="${t[0]}" -v n="$files" 'BEGIN { printf "%.2f", s * 1e6 / n }')")
        done
        for label in walk q-gbk q-utf8; do
            read -r -a p <<<"$(stats scale "$files" "$label" 6)"
            row+=("${p[0]}")
        done
        printf '  %-10s %9s %12s %12s %12s %11s %11s %11s\n' "$(basename "$dir")" "$files" \
            "${row[@]}" >>"$work/scale"
        echo "  $(basename "$dir"):" >>"$work/scale-runs"
        report scale "$files" walk q-gbk q-utf8 >>"$work/scale-runs"
    done
    cat "$work/scale" "$work/scale-runs"
    rounds=$runs
fi

header "Ratios: medians of the rounds' own ratios (below 1: Quarnel is faster)"
printf '  %-36s' ""
for n in "${size_list[@]}"; do printf '%9s' "c$(size_name "$n")"; done
printf '   %s\n' goal
row() {
    local title=$1 goal=$2 section=$3 a=$4 b=$5 n
    printf '  %-36s' "$title"
    for n in "${size_list[@]}"; do printf '%9s' "$(ratio "$section" "$n" "$a" "$b")"; done
    printf '   %s\n' "$goal"
}
# The longest event wait over every round of a section's label, in ms, and under it the longest
# wait of the bare timer that ran beside those rounds: the machine's own pauses.
worst() {
    local title=$1 goal=$2 section=$3 label=$4 n w
    printf '  %-36s' "$title"
    for n in "${size_list[@]}"; do
        read -r -a w <<<"$(stats "$section" "$n" "$label" 7)"
        printf '%9s' "${w[2]}"
    done
    printf '   %s\n' "$goal"
    printf '  %-36s' "  a bare timer meanwhile"
    for n in "${size_list[@]}"; do
        read -r -a w <<<"$(stats "$section" "$n" "$label" 9)"
        printf '%9s' "${w[2]}"
    done
    echo
}
row "click GBK / rg (all cores)" "<= 0.5; on 2 cores <= 0.7" search q-click rg
row "search GBK / rg (all cores)" "<= 1.0 at 20k and up" search q-gbk rg
row "search UTF-8 / rg (all cores)" "<= 1.0 at 20k and 100k" search q-utf8 rg
row "search GBK / rg -j1" "" search q-gbk rg1
row "search GBK / grep" "" search q-gbk grep
row "search UTF-8 / GBK" "<= 1.1" search q-utf8 q-gbk
row "search auto / GBK" "<= 1.1" search q-auto q-gbk
row "search auto / rg (all cores)" "" search q-auto rg
if $can_drop; then
    row "cold: search GBK / rg (all cores)" "<= 0.5" cold q-gbk rg
    row "cold: search UTF-8 / rg (all cores)" "<= 0.5" cold q-utf8 rg
    row "cold: search GBK / rg -j1" "" cold q-gbk rg1
    row "cold: search GBK / direct reads" "<= 1.1" cold q-gbk direct
    row "cold: rg / direct reads" "" cold rg direct
    row "cold: search UTF-8 / GBK" "<= 1.1" cold q-utf8 q-gbk
fi
row "walk / find" "" walk walk find
row "convert / rewrite" "<= 1.0" convert convert rewrite
row "convert / crash-safe floor" "" convert convert floor
row "dry run / convert" "<= 1.0" convert dry-run convert
for variant in char tw hk twp; do
    row "  --variant $variant / rewrite" "<= 1.0" convert "convert-$variant" rewrite
done
worst "event wait, quiet: search GBK, ms" "< 50" search q-gbk
worst "event wait, quiet: search UTF-8, ms" "< 50" search q-utf8
worst "event wait, quiet: convert, ms" "< 50" convert convert
worst "event wait, loaded: search GBK, ms" "< 50" load q-gbk
worst "event wait, loaded: search UTF-8, ms" "< 50" load q-utf8
worst "event wait, loaded: convert, ms" "< 50" load convert
if ! skipped big; then
    printf '  %-36s%9s%9s%13s   %s\n' "big file ($big_mib MiB), loaded" "wait ms" "bare ms" \
        "peak / file" "goal: wait < 50; the conversion's peak < 3"
    for label in q-gbk q-utf8 convert; do
        read -r -a w <<<"$(stats big big "$label" 7)"
        read -r -a bare <<<"$(stats big big "$label" 9)"
        read -r -a p <<<"$(stats big big "$label" 6)"
        printf '  %-36s%9s%9s%13s\n' "  $(label_of "$label")" "${w[2]}" "${bare[2]}" \
            "$(awk -v k="${p[2]}" -v b="$big_bytes" 'BEGIN { printf "%.2f", k * 1024 / b }')"
    done
fi
