#!/usr/bin/env bash
# Times the repair of a recording whose header is lost against the floor.
#   usage: bash bench/run-lost-header-bench.sh [-n ROUNDS] [-b BUILD_DIR]
# The file: the one-hour ffmpeg recording of run-rebuild-bench.sh's `small`
# case (25 fps MPEG-4 320x240, 8 kHz PCM, index cut off), its head zeroed up to
# the movi list, as a disk check recovers a file whose header was never
# written. In each round, on a fresh copy: the floor (bench/floor.cpp over the
# same chunks with their header intact), `fix` of that file (the ordinary
# repair of the same chunks), `check`, `fix --reference` (a 1 s
# recording with the same settings) and `fix` from the data (`--audio
# pcm:8000:1:16`; the VOL gives size and rate), both keeping an undo file.
# Prints the medians, the ratios to the floor and the peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=3
build=build
while getopts "n:b:" o; do
    case $o in
        n) rounds=$OPTARG ;;
        b) build=$OPTARG ;;
        *) exit 2 ;;
    esac
done
cli=$build/src/cli/quorvel-cli
floor=$build/bench/quorvel-floor
work=${TMPDIR:-/tmp}/quorvel-bench
mkdir -p "$work"

if [ ! -f "$work/small-damaged.avi" ]; then
    bash bench/run-rebuild-bench.sh -n 1 -b "$build" -c small >/dev/null
fi
healthy=$work/small-damaged.avi
lost=$work/lost-header.avi
ref=$work/lost-header-ref.avi
if [ ! -f "$lost" ]; then
    cp "$healthy" "$lost"
    movi=$(grep -obUa movi "$lost" | head -n 1 | cut -d: -f1)
    dd if=/dev/zero of="$lost" bs=1 count=$((movi - 8)) conv=notrunc status=none
fi
[ -f "$ref" ] || ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 \
    -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -c:v mpeg4 -b:v 170k -c:a pcm_s16le "$ref"

seconds() {
    local t0 t1 rc=0
    t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || rc=$?
    t1=$EPOCHREALTIME
    [ "$rc" -le 1 ] || { echo "$0: failed ($rc): $*" >&2; exit 1; }
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fresh() { rm -f "$2" "$2.undo"; cp "$1" "$2"; sync "$2"; }
peak_kib() { if [ -x /usr/bin/time ]; then { /usr/bin/time -f %M "$@" 2>&1 >/dev/null || true; } | tail -n 1; else echo n/a; fi; }

declare -A t
copy=$work/lost-copy.avi
for ((r = 0; r < rounds; r++)); do
    fresh "$healthy" "$copy"
    t[floor]+=" $(seconds "$floor" "$copy" "$work/floor.idx")"
    fresh "$healthy" "$copy"
    t[plain]+=" $(seconds "$cli" fix "$copy")"
    fresh "$lost" "$copy"
    t[check]+=" $(seconds "$cli" check --reference "$ref" "$copy")"
    fresh "$lost" "$copy"
    t[reference]+=" $(seconds "$cli" fix --reference "$ref" "$copy")"
    fresh "$lost" "$copy"
    t[data]+=" $(seconds "$cli" fix --audio pcm:8000:1:16 "$copy")"
done
fresh "$lost" "$copy"
mem_fix=$(peak_kib "$cli" fix --reference "$ref" "$copy")
fresh "$lost" "$copy"
mem_check=$(peak_kib "$cli" check "$copy")
rm -f "$copy" "$copy.undo" "$work/floor.idx" ~temp.idx

f=$(median <<<"${t[floor]}")
for k in plain check reference data; do
    m=$(median <<<"${t[$k]}")
    awk -v k="$k" -v m="$m" -v f="$f" 'BEGIN { printf "%-10s %7.3f s  %5.2f x floor\n", k, m, m / f }'
done
echo "floor      $f s; peak memory: fix --reference $mem_fix KiB, check $mem_check KiB"
