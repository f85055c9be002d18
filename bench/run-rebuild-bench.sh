#!/usr/bin/env bash
# The rebuild benchmark. Its cases, each a damaged file:
#   small, large  two one-hour AVI files made by ffmpeg (25 fps MPEG-4 video and
#                 8 kHz PCM audio, 118,140 chunks each; the second with ten
#                 times the video bitrate), their index cut off
#   odml          a 2.3 GB OpenDML recording by ffmpeg (raw 640x480 video,
#                 200 s, PCM; three RIFF segments), killed part way into its
#                 third segment as an interrupted recording is
#   mjpeg         a 2.1 GB OpenDML recording by ffmpeg (MJPEG 1280x720 frames
#                 of about 52 KB, 48 kHz PCM), killed in its second segment
#   sparse        an OpenDML file of 6.5 GB built sparse (bench/odml-damaged.cpp:
#                 three segments, 3 GiB JUNK gaps, chunks past 2^32), cut in
#                 its third segment with that segment's sizes 0
# Side by side in each round it times on each file:
#   floor         bench/floor.cpp through a memory map (the least a repair can
#                 do: a walk over every segment's chunks, the index written once)
#   floor-pread   the same with two pread calls per chunk
#   floor-follow  (cold runs) the same through the repair's own storage
#   remux         ffmpeg -i damaged.avi -map 0 -c copy out.avi
#   check         quorvel-cli check (writes nothing)
#   fix           quorvel-cli fix, last, since it changes the copy (it keeps
#                 an undo file; fix --no-undo and fix --no-undo --keep-sync
#                 are timed on other fresh copies)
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
# Cold (-C): on small, large, odml and mjpeg, each run starts with none of
# the file's pages in the page cache (bench/drop-pages.cpp: posix_fadvise
# POSIX_FADV_DONTNEED) and reports, beside its time, the bytes it read from
# storage (bench/io-run.cpp: /proc/PID/io read_bytes of the finished
# process): the floor (through a map, with pread, and through the repair's
# own storage: --follow), check, the remux and fix.
# Throttled (-T RATE, root): the cold runs with the copies on a loop device
# with a 128 KiB readahead, read at RATE bytes a second at most through a
# cgroup (v1 blkio.throttle.read_bps_device or v2 io.max); 41943040 is a
# memory card's 40 MiB/s.
# -M only makes the files.
#
#   bench/run-rebuild-bench.sh [-n ROUNDS] [-b BUILD_DIR] [-w WORK_DIR] [-c "CASE..."] [-C | -T RATE] [-M]
#
# BUILD_DIR (default ./build) must hold quorvel-cli and the bench programs;
# WORK_DIR (default $TMPDIR/quorvel-bench) keeps the generated files between
# runs (5.3 GB on disk, and 2.3 GB more while the odml or mjpeg case runs:
# its remux output or its copy, one at a time; the throttled case's loop
# image holds the copy). -c picks cases from small, large, odml, mjpeg,
# sparse and log (default: all; log only with the window built).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
build=$root/build
work=${TMPDIR:-/tmp}/quorvel-bench
cases=""
make_only=0
cold=0
throttle=0
while getopts n:b:w:c:MCT: opt; do
    case $opt in
        n) rounds=$OPTARG ;;
        b) build=$(cd "$OPTARG" && pwd) ;;
        w) work=$OPTARG ;;
        c) cases=$OPTARG ;;
        M) make_only=1 ;;
        C) cold=1 ;;
        T) throttle=$OPTARG ;;
        *) echo "usage: $0 [-n ROUNDS] [-b BUILD_DIR] [-w WORK_DIR] [-c \"CASE...\"] [-C | -T RATE] [-M]" >&2; exit 2 ;;
    esac
done
cli=$build/src/cli/quorvel-cli
floor=$build/bench/quorvel-floor
many=$build/bench/quorvel-many-chunks
odml_damaged=$build/bench/quorvel-odml-damaged
drop=$build/bench/quorvel-drop-pages
io_run=$build/bench/quorvel-io-run
window=$build/bench/quorvel-window-bench  # built with the window; optional
if [ -z "$cases" ]; then
    cases="small large odml mjpeg sparse"
    [ -x "$window" ] && cases+=" log"
fi
for prog in "$cli" "$floor" "$many" "$odml_damaged" "$drop" "$io_run"; do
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

# An ffmpeg recording killed when it reaches KILL_AT bytes, part way into a
# later RIFF segment (ffmpeg starts one every GiB): the last segment's sizes
# stay as ffmpeg reserved them, its standard indexes, the super index entry
# for it and the counts of the trailer are never written.
make_odml_killed() {  # NAME KILL_AT SIZE DURATION AUDIO_RATE VIDEO_OPTION...
    local name=$1 kill_at=$2 vsize=$3 duration=$4 arate=$5
    shift 5
    local out=$work/$name-damaged.avi part=$work/$name-recording.avi
    [ -f "$out" ] && return
    echo "making $out ..." >&2
    local attempt pid killed size
    for attempt in 1 2 3; do
        ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$vsize:rate=25:duration=$duration" \
            -f lavfi -i "sine=frequency=440:sample_rate=$arate:duration=$duration" \
            "$@" -c:a pcm_s16le "$part" &
        pid=$!
        killed=0
        while kill -0 "$pid" 2>/dev/null; do
            size=$(stat -c %s "$part" 2>/dev/null || echo 0)
            if [ "$size" -ge "$kill_at" ]; then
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
    echo "$0: could not interrupt the OpenDML recording $name" >&2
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
# 200 s of raw 640x480 video, killed about 100 MB into its third segment.
has_case odml && make_odml_killed odml 2250000000 640x480 200 48000 -c:v rawvideo -pix_fmt yuv420p
# MJPEG 1280x720 (frames of about 52 KB), killed at 2.1 GB in its second segment.
has_case mjpeg && make_odml_killed mjpeg 2100000000 1280x720 1600 48000 -c:v mjpeg -q:v 4
has_case sparse && make_sparse
((make_only)) && exit 0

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
            fresh_copy "$work/$name-damaged.avi" "$copy"
            t[$name.keepsync]+=" $(seconds "$cli" fix --no-undo --keep-sync "$copy")"
            if [ -x "$window" ]; then
                fresh_copy "$work/$name-damaged.avi" "$copy"
                out=$(QT_QPA_PLATFORM=offscreen "$window" "$copy" 2>/dev/null) || { echo "$0: window bench failed" >&2; exit 1; }
                t[$name.window]+=" $(awk '{ print $2 }' <<<"$out")"
                pump=$(awk '{ print $(NF - 1) }' <<<"$out")
            fi
        done
        for name in odml mjpeg sparse; do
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
            fresh_copy "$work/$name-damaged.avi" "$copy"
            t[$name.keepsync]+=" $(seconds "$cli" fix --no-undo --keep-sync "$copy")"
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
    for name in $cases; do
        [ "$name" = log ] && continue
        awk -v n="$name" -v k="$(median <<<"${t[$name.keepsync]}")" -v u="${m[$name.noundo]}" \
            'BEGIN { printf "fix --no-undo --keep-sync, %s file: %.3f s, %.2f x fix --no-undo\n", n, k, k / u }'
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
    rm -f "$invalid" "$healthy" "$copy" "$copy.undo"
}

# Cold: every run starts with none of its file's pages in the page cache
# (quorvel-drop-pages) and reports, beside its time, the bytes it read from
# storage (quorvel-io-run: the finished process's /proc/PID/io read_bytes).
# PLACE is the folder the copies are made in; the runs go through RUN_PREFIX
# (the throttled case puts them into its cgroup).
cold_run() {  # KEY FILE CMD...: drops FILE's pages, runs CMD, appends "seconds bytes" to c[KEY]
    local key=$1 file=$2 report=$work/io-report rc=0
    shift 2
    sync  # the writeback of an earlier run (the remux's output) would slow this one
    "$drop" "$file"
    rm -f "$report"
    "${run_prefix[@]}" "$io_run" "$report" "$@" >/dev/null 2>&1 || rc=$?
    # check's status 1 (needs repair) is no failure
    if [ "$rc" -gt 1 ]; then echo "$0: failed ($rc): $*" >&2; exit 1; fi
    c[$key.t]+=" $(cut -d' ' -f1 "$report")"
    c[$key.b]+=" $(cut -d' ' -f2 "$report")"
    rm -f "$report"
}

cold_cases() {  # PLACE TITLE
    local place=$1 title=$2 name copy
    declare -A c=()
    for round in $(seq "$rounds"); do
        echo "$title: round $round of $rounds" >&2
        for name in $cases; do
            case $name in log | sparse) continue ;; esac
            copy=$place/$name-copy.avi
            fresh_copy "$work/$name-damaged.avi" "$copy"
            cold_run "$name.floor" "$copy" "$floor" "$copy" "$work/floor.idx"
            cold_run "$name.pread" "$copy" "$floor" --pread "$copy" "$work/floor.idx"
            cold_run "$name.follow" "$copy" "$floor" --follow "$copy" "$work/floor.idx"
            cold_run "$name.check" "$copy" "$cli" check "$copy"
            cold_run "$name.remux" "$copy" ffmpeg -nostdin -v error -y -i "$copy" -map 0 -c copy "$work/remux.avi"
            rm -f "$work/remux.avi"
            cold_run "$name.fix" "$copy" "$cli" fix "$copy"
            rm -f "$copy" "$copy.undo" "$work/floor.idx"
        done
    done
    printf '\n%s, %d rounds; medians: seconds / MB read from storage (%% of the file)\n' "$title" "$rounds"
    printf '%-6s %6s' file MB
    for k in floor f-pread f-follow check fix remux; do printf ' %21s' "$k"; done
    printf ' %9s\n' remux/fix
    for name in $cases; do
        case $name in log | sparse) continue ;; esac
        local bytes line
        bytes=$(stat -c %s "$work/$name-damaged.avi")
        line=$(printf '%-6s %6d' "$name" $((bytes / 1000000)))
        for k in floor pread follow check fix remux; do
            line+=$(awk -v t="$(median <<<"${c[$name.$k.t]}")" -v b="$(median <<<"${c[$name.$k.b]}")" -v s="$bytes" \
                'BEGIN { printf " %7.3f / %5d (%5.1f%%)", t, b / 1e6, 100 * b / s }')
        done
        line+=$(awk -v x="$(median <<<"${c[$name.fix.t]}")" -v r="$(median <<<"${c[$name.remux.t]}")" 'BEGIN { printf " %9.1f", r / x }')
        echo "$line"
    done
}

# Throttled: the copies on an ext4 file system in a loop device (direct I/O
# to its backing file) with a 128 KiB readahead, as a memory card has it, read
# at most at RATE bytes a second through a blkio cgroup (v1
# blkio.throttle.read_bps_device, or v2 io.max). Needs root.
throttled_cases() {  # RATE
    local rate=$1 img=$work/throttle.img mnt=$work/throttle-mnt dev cg biggest=0 name size
    for name in $cases; do
        case $name in log | sparse) continue ;; esac
        size=$(stat -c %s "$work/$name-damaged.avi")
        [ "$size" -gt "$biggest" ] && biggest=$size
    done
    [ "$(id -u)" -eq 0 ] || { echo "$0: the throttled case needs root" >&2; return 1; }
    truncate -s $(((biggest * 11 / 10 >> 20) + 256))M "$img"
    dev=$(losetup -f --show --direct-io=on "$img") || { rm -f "$img"; echo "$0: no loop device" >&2; return 1; }
    throttle_cleanup() {
        mountpoint -q "$mnt" && umount "$mnt"
        losetup -d "$dev" 2>/dev/null || true
        [ -n "${cg:-}" ] && [ -d "$cg" ] && rmdir "$cg"
        rm -rf "$img" "$mnt"
    }
    trap throttle_cleanup EXIT
    mkfs.ext4 -q -F "$dev"
    mkdir -p "$mnt"
    mount "$dev" "$mnt"
    echo 128 >"/sys/block/$(basename "$dev")/queue/read_ahead_kb"
    local majmin
    majmin=$(cat "/sys/block/$(basename "$dev")/dev")
    if [ -f /sys/fs/cgroup/blkio/blkio.throttle.read_bps_device ]; then
        cg=/sys/fs/cgroup/blkio/quorvel-bench
        mkdir -p "$cg"
        echo "$majmin $rate" >"$cg/blkio.throttle.read_bps_device"
        run_prefix=(sh -c "echo \$\$ >$cg/tasks && exec \"\$@\"" sh)
    elif [ -f /sys/fs/cgroup/cgroup.controllers ] && grep -qw io /sys/fs/cgroup/cgroup.controllers; then
        echo +io >/sys/fs/cgroup/cgroup.subtree_control
        cg=/sys/fs/cgroup/quorvel-bench
        mkdir -p "$cg"
        echo "$majmin rbps=$rate" >"$cg/io.max"
        run_prefix=(sh -c "echo \$\$ >$cg/cgroup.procs && exec \"\$@\"" sh)
    else
        echo "$0: neither cgroup v1 blkio.throttle.read_bps_device nor cgroup v2 io.max is available" >&2
        return 1
    fi
    cold_cases "$mnt" "throttled to $rate bytes/s on $dev (readahead 128 KiB)"
    run_prefix=()
    throttle_cleanup
    trap - EXIT
}

run_prefix=()
if ((throttle > 0)); then
    throttled_cases "$throttle"
elif ((cold)); then
    cold_cases "$work" "cold (the file's pages dropped before each run)"
else
    [ "$cases" = log ] || file_cases
fi
if has_case log && ((!cold && throttle == 0)); then
    log_case
fi
