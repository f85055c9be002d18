#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), makes a sample AVI with ffmpeg and
# inspects it with quorvel-cli.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p samples
ffmpeg -v error -y -f lavfi -i testsrc=duration=10:size=320x240:rate=25 -c:v mjpeg samples/sample.avi
./build/src/cli/quorvel-cli inspect samples/sample.avi
