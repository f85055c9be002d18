#!/usr/bin/env bash
# Makes a damaged AVI file to see a repair on: a 10-second clip made by ffmpeg
# (MJPEG video, PCM audio) with its index cut off and its tail truncated inside
# the last chunk, as a recording that was cut short leaves it.
#   bash scripts/make-damaged-sample.sh OUT.avi
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: $0 OUT.avi" >&2
    exit 2
fi
out=$1

ffmpeg -nostdin -v error -y \
    -f lavfi -i testsrc=duration=10:size=320x240:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=22050:duration=10 \
    -c:v mjpeg -q:v 5 -c:a pcm_s16le "$out"

# ffmpeg ends the file with the idx1 chunk: find it and check that it does.
size=$(stat -c %s "$out")
index_at=$(LC_ALL=C grep -obUa idx1 "$out" | tail -n 1 | cut -d: -f1)
index_size=$(od -An -tu4 --endian=little -j $((index_at + 4)) -N 4 "$out" | tr -d ' ')
if [ -z "$index_at" ] || [ $((index_at + 8 + index_size)) -ne "$size" ]; then
    echo "$0: $out does not end with its idx1 chunk" >&2
    exit 1
fi

# Cut the index off and 1000 bytes more, which ends the file inside its last chunk.
truncate -s $((index_at - 1000)) "$out"
echo "$out: $size bytes made, cut to $((index_at - 1000)) (index and the end of the last chunk gone)"
