#!/usr/bin/env bash
# The rebuild benchmark. Its cases, each a damaged file:
#   small, large  two one-hour AVI files made by ffmpeg (25 fps MPEG-4 video and
#                 8 kHz PCM audio, 118,140 chunks each; the second with ten
#                 times the video bitrate), their index cut off
#   odml          a 2.3 GB OpenDML recording by ffmpeg (raw 640x480 video,
#                 200 s, PCM; three RIFF segments), killed part way into its
#                 third segment as an interrupted recording is
#   sparse        an OpenDML file of 6.5 GB built sparse (bench/odml-damaged.cpp:
#                 three segments, 3 GiB JUNK gaps, chunks past 2^32), cut in
#                 its third segment with that segment's sizes 0
# Side by side in each round it times on each file:
#   floor         bench/floor.cpp through a memory map (the least a repair can
#                 do: a walk over every segment's chunks, the index written once)
#   floor-pread   the same with two pread calls per chunk
#   remux         ffmpeg -i damaged.avi -map 0 -c copy out.avi
#   check         quorvel-cli check (writes nothing)
#   fix           quorvel-cli fix, last, since it changes the copy (it keeps
#                 an undo file; fix --no-undo is timed on another fresh copy)
#   window        the window's repair (bench/window-bench.cpp, when built), on
#                 another fresh copy; small and large only
# It prints the medians and their ratios, and the peak memory of quorvel-cli
# check and fix on every file and on a file of 10^6 tiny chunks.
#
# The log case (-c log, and by default when the window is built): a file of
# 10^6 tiny chunks with 4 bytes of invalid data in front of each
# (bench/many-chunks.cpp --invalid), whose repair adds 10^6 "Found invalid
# data at..." lines. In each round, on a fresh copy: quorvel-cli fix (stdout to
# /dev/null) and the window's repair, and the window's peak memory against the
# same window repairing the same chunks without the invalid data.
#
#   bench/run-rebuild-bench.sh [-n ROUNDS] [-b BUILD_DIR] [-w WORK_DIR] [-c "CASE..."]
#
# BUILD_DIR (default ./build) must hold quorvel-cli and the bench programs;
# WORK_DIR (default $TMPDIR/quorvel-bench) keeps the generated files between
# runs (3.2 GB on disk, and 2.3 GB more while the odml case runs: its remux
# output or its copy, one at a time). -c picks cases from small, large, odml,
# sparse and log (default: all; log only with the window built).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
build=$root/build
work=${TMPDIR:-/tmp}/quorvel-bench
cases=""
while getopts n:b:w:c: opt; do
    case $opt in
        n) rounds=$OPTARG ;;
        b) build=$(cd "$OPTARG" && pwd) ;;
        w) work=$OPTARG ;;
        c) cases=$OPTARG ;;
        *) echo "usage: $0 [-n ROUNDS] [-b BUILD_DIR] [-w WORK_DIR] [-c \"CASE...\"]" >&2; exit 2 ;;
    esac
done
cli=$build/src/cli/quorvel-cli
floor=$build/bench/quorvel-floor
many=$build/bench/quorvel-many-chunks
odml_damaged=$build/bench/quorvel-odml-damaged
window=$build/bench/quorvel-window-bench  # built with the window; optional
if [ -z "$cases" ]; then
    cases="small large odml sparse"
    [ -x "$window" ] && cases+=" log"
fi
for prog in "$cli" "$floor" "$many" "$odml_damaged"; do
    [ -x "$prog" ] || { echo "$0: $prog is missing; build first (cmake --build $build)" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "$0: ffmpeg is missing (bash scripts/setup.sh)" >&2; exit 1; }
mkdir -p "$work"

# One hour: a 60-second clip looped 60 times without re-encoding.
make_damaged() {  # NAME VIDEO_BITRATE
    local name=$1 rate=$2 out=$work/$1-damaged.avi
    [ -f "$out" ] && return
    echo "making $out ..." >&2
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=60 \
        -f lavfi -i sine=frequency=440:sample_rate=8000:duration=60 \
        -c:v mpeg4 -b:v "$rate" -minrate "$rate" -maxrate "$rate" -bufsize 1M -c:a pcm_s16le \
        "$work/$name-clip.avi"
    ffmpeg -nostdin -v error -y -stream_loop 59 -i "$work/$name-clip.avi" -map 0 -c copy "$work/$name-full.avi"
    rm -f "$work/$name-clip.avi"
    # ffmpeg ends the file with its idx1 chunk: cut the file there.
    local size at isize
    size=$(stat -c %s "$work/$name-full.avi")
    at=$(grep -obUa idx1 "$work/$name-full.avi" | tail -n 1 | cut -d: -f1)
    isize=$(od -An -tu4 --endian=little -j $((at + 4)) -N 4 "$work/$name-full.avi" | tr -d ' ')
    if [ $((at + 8 + isize)) -ne "$size" ]; then
        echo "$0: $name-full.avi does not end with its idx1 chunk" >&2
        exit 1
    fi
    truncate -s "$at" "$work/$name-full.avi"
    mv "$work/$name-full.avi" "$out"
}

# An ffmpeg recording of 200 s of raw video, killed when it is about 100 MB
# into its third RIFF segment (ffmpeg starts one every GiB): the last
# segment's sizes stay as ffmpeg reserved them, its standard indexes, the
# super index entry for it and the counts of the trailer are never written.
make_odml_killed() {
    local out=$work/odml-damaged.avi part=$work/odml-recording.avi
    [ -f "$out" ] && return
    echo "making $out ..." >&2
    local attempt pid killed size
    for attempt in 1 2 3; do
        ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=25:duration=200 \
            -f lavfi -i sine=frequency=440:sample_rate=48000:duration=200 \
            -c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le "$part" &
        pid=$!
        killed=0
        while kill -0 "$pid" 2>/dev/null; do
            size=$(stat -c %s "$part" 2>/dev/null || echo 0)
            if [ "$size" -ge 2250000000 ]; then
                kill -KILL "$pid"
                killed=1
                break
            fi
            sleep 0.01
        done
        wait "$pid" 2>/dev/null || true
        if ((killed)); then
            mv "$part" "$out"
            return
        fi
        echo "ffmpeg ended before it was killed (attempt $attempt); again" >&2
    done
    rm -f "$part"
    echo "$0: could not interrupt the OpenDML recording" >&2
    exit 1
}

make_sparse() {
    local out=$work/sparse-damaged.avi
    [ -f "$out" ] && return
    "$odml_damaged" 50000 "$work/sparse-part.avi" >/dev/null
    mv "$work/sparse-part.avi" "$out"
}

seconds() {  # CMD... : runs it, prints its wall time in seconds
    local t0 t1
    t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || { echo "$0: failed: $*" >&2; exit 1; }
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

fresh_copy() {  # SRC DST: a copy whose pages are clean, so the repair's fsync costs only its own writes
    rm -f "$2.undo"  # the last round's repair is accepted
    cp --sparse=always "$1" "$2"
    sync "$2"
}

check() {  # FILE: quorvel-cli check, whose status 1 (needs repair) is no failure here
    local rc=0
    "$cli" check "$1" || rc=$?
    [ "$rc" -le 1 ]
}

peak_kib() {  # CMD...: peak RSS in KiB, when GNU time is installed (check's status 1 is no failure)
    if [ -x /usr/bin/time ]; then
        { /usr/bin/time -f %M "$@" 2>&1 >/dev/null || true; } | tail -n 1
    else
        echo "n/a"
    fi
}

has_case() { [[ " $cases " == *" $1 "* ]]; }
has_case small && make_damaged small 170k
has_case large && make_damaged large 1700k
has_case odml && make_odml_killed
has_case sparse && make_sparse

# The file cases, side by side.
file_cases() {
    declare -A t
    for round in $(seq "$rounds"); do
        echo "round $round of $rounds" >&2
        for name in small large; do
            has_case "$name" || continue
            # All four read the same fresh copy: the page cache holds a copied
            # file in smaller pieces than one that was read, which costs a reader
            # of its pages more, so a fair comparison needs the same file.
            copy=$work/$name-copy.avi
            fresh_copy "$work/$name-damaged.avi" "$copy"
            t[$name.floor]+=" $(seconds "$floor" "$copy" "$work/floor.idx")"
            t[$name.pread]+=" $(seconds "$floor" --pread "$copy" "$work/floor.idx")"
            t[$name.remux]+=" $(seconds ffmpeg -nostdin -v error -y -i "$copy" -map 0 -c copy "$work/remux.avi")"
            rm -f "$work/remux.avi"
            t[$name.check]+=" $(seconds check "$copy")"
            t[$name.fix]+=" $(seconds "$cli" fix "$copy")"
            fresh_copy "$work/$name-damaged.avi" "$copy"
            t[$name.noundo]+=" $(seconds "$cli" fix --no-undo "$copy")"
            if [ -x "$window" ]; then
                fresh_copy "$work/$name-damaged.avi" "$copy"
                out=$(QT_QPA_PLATFORM=offscreen "$window" "$copy" 2>/dev/null) || { echo "$0: window bench failed" >&2; exit 1; }
                t[$name.window]+=" $(awk '{ print $2 }' <<<"$out")"
                pump=$(awk '{ print $(NF - 1) }' <<<"$out")
            fi
        done
        for name in odml sparse; do
            has_case "$name" || continue
            # Never more than two big files: the remux reads the damaged file
            # itself and its output goes before the copy is made.
            t[$name.remux]+=" $(seconds ffmpeg -nostdin -v error -y -i "$work/$name-damaged.avi" -map 0 -c copy "$work/remux.avi")"
            rm -f "$work/remux.avi"
            copy=$work/$name-copy.avi
            fresh_copy "$work/$name-damaged.avi" "$copy"
            t[$name.floor]+=" $(seconds "$floor" "$copy" "$work/floor.idx")"
            t[$name.pread]+=" $(seconds "$floor" --pread "$copy" "$work/floor.idx")"
            t[$name.check]+=" $(seconds check "$copy")"
            t[$name.fix]+=" $(seconds "$cli" fix "$copy")"
            fresh_copy "$work/$name-damaged.avi" "$copy"
            t[$name.noundo]+=" $(seconds "$cli" fix --no-undo "$copy")"
            rm -f "$copy" "$copy.undo"
        done
    done

    printf '\n%d rounds; medians in seconds\n' "$rounds"
    printf '%-6s %6s %7s %7s %7s %7s %7s %8s %7s %8s %8s %8s\n' file MB chunks floor f-pread check fix no-undo remux \
        check/fl fix/fl remux/fix
    declare -A m
    for name in $cases; do
        [ "$name" = log ] && continue
        for k in floor pread check fix noundo remux; do m[$name.$k]=$(median <<<"${t[$name.$k]}"); done
        mb=$(( $(stat -c %s "$work/$name-damaged.avi") / 1000000 ))
        chunks=$("$floor" "$work/$name-damaged.avi" "$work/floor.idx" | cut -d' ' -f1)
        awk -v n="$name" -v mb="$mb" -v c="$chunks" -v f="${m[$name.floor]}" -v p="${m[$name.pread]}" \
            -v k="${m[$name.check]}" -v x="${m[$name.fix]}" -v u="${m[$name.noundo]}" -v r="${m[$name.remux]}" \
            'BEGIN { printf "%-6s %6d %7d %7.3f %7.3f %7.3f %7.3f %8.3f %7.3f %8.2f %8.2f %8.1f\n", n, mb, c, f, p, k, x, u, r, k / f, x / f, r / x }'
    done
    if has_case small && has_case large; then
        awk -v s="${m[small.fix]}" -v l="${m[large.fix]}" 'BEGIN { printf "fix time, large / small file: %.2f\n", l / s }'
    fi
    if [ -x "$window" ] && { has_case small || has_case large; }; then
        for name in small large; do
            has_case "$name" || continue
            w=$(median <<<"${t[$name.window]}")
            awk -v n="$name" -v w="$w" -v x="${m[$name.fix]}" \
                'BEGIN { printf "window repair, %s file: %.3f s, %.2f x the CLI\n", n, w, w / x }'
        done
        echo "one pass of the window's event pump with nothing queued: $pump us"
    fi

    checks=""
    peaks=""
    for name in $cases; do
        [ "$name" = log ] && continue
        fresh_copy "$work/$name-damaged.avi" "$work/$name-copy.avi"
        checks+="$name $(peak_kib "$cli" check "$work/$name-copy.avi"), "
        peaks+="$name $(peak_kib "$cli" fix "$work/$name-copy.avi"), "
        rm -f "$work/$name-copy.avi" "$work/$name-copy.avi.undo"
    done
    "$many" 1000000 "$work/many.avi"
    printf 'peak RSS of quorvel-cli check (KiB): %s10^6 chunks %s\n' "$checks" "$(peak_kib "$cli" check "$work/many.avi")"
    printf 'peak RSS of quorvel-cli fix (KiB): %s10^6 chunks %s\n' "$peaks" "$(peak_kib "$cli" fix "$work/many.avi")"
    rm -f "$work/many.avi.undo"
    "$many" 1000000 "$work/many.avi"
    sync "$work/many.avi"
    printf 'quorvel-cli fix on 10^6 chunks: %s s\n' "$(seconds "$cli" fix "$work/many.avi")"
    rm -f "$work"/many.avi* "$work/floor.idx"
}

# The window against the CLI on a repair that adds 10^6 log lines, and the
# window's peak memory against the same repair without them.
log_case() {
    [ -x "$window" ] || { echo "$0: $window is missing: the log case needs the window" >&2; return 1; }
    local invalid=$work/invalid.avi healthy=$work/healthy.avi copy=$work/log-copy.avi out lines
    "$many" --invalid 1000000 "$invalid"
    "$many" 1000000 "$healthy"
    local -A lt=()
    for round in $(seq "$rounds"); do
        echo "log case: round $round of $rounds" >&2
        fresh_copy "$invalid" "$copy"
        lt[fix]+=" $(seconds "$cli" fix "$copy")"
        fresh_copy "$invalid" "$copy"
        out=$(QT_QPA_PLATFORM=offscreen "$window" "$copy" 2>/dev/null) || { echo "$0: window bench failed" >&2; exit 1; }
        lt[window]+=" $(awk '{ print $2 }' <<<"$out")"
        lt[peak]+=" $(awk '{ for (i = 1; i < NF; ++i) if ($i == "peak") print $(i + 1) }' <<<"$out")"
        lines=$(awk '{ for (i = 1; i < NF; ++i) if ($i == "log") print $(i - 1) }' <<<"$out")
        lt[drawn]+=" $(awk '{ for (i = 1; i < NF; ++i) if ($i == "drawn") print $(i + 1) }' <<<"$out")"
        fresh_copy "$healthy" "$copy"
        out=$(QT_QPA_PLATFORM=offscreen "$window" "$copy" 2>/dev/null) || { echo "$0: window bench failed" >&2; exit 1; }
        lt[healthy]+=" $(awk '{ for (i = 1; i < NF; ++i) if ($i == "peak") print $(i + 1) }' <<<"$out")"
        lt[htime]+=" $(awk '{ print $2 }' <<<"$out")"
    done
    local fix win peak base drawn
    fix=$(median <<<"${lt[fix]}")
    win=$(median <<<"${lt[window]}")
    peak=$(median <<<"${lt[peak]}")
    base=$(median <<<"${lt[healthy]}")
    drawn=$(median <<<"${lt[drawn]}")
    printf '\nlog case, %d rounds, %s log lines (drawn %s times); medians\n' "$rounds" "$lines" "$drawn"
    awk -v x="$fix" -v w="$win" 'BEGIN { printf "quorvel-cli fix %.3f s, the window'"'"'s repair %.3f s: %.2f x the CLI (target 1.3)\n", x, w, w / x }'
    awk -v p="$peak" -v b="$base" -v h="$(median <<<"${lt[htime]}")" 'BEGIN { printf "window peak RSS %.1f MiB, %.1f MiB after a healthy repair of the same chunks (%.3f s): +%.1f MiB (target 64)\n", p / 1024, b / 1024, h, (p - b) / 1024 }'
    rm -f "$invalid" "$healthy" "$copy"
}

[ "$cases" = log ] || file_cases
if has_case log; then
    log_case
fi
