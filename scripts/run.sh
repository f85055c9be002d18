#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), makes a damaged sample AVI and starts
# the window on it. Without a display, run it under xvfb-run (see README).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p samples
bash scripts/make-damaged-sample.sh samples/damaged.avi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: no display to show the window on." >&2
    echo "  Run it under a virtual one:  xvfb-run -a bash scripts/run.sh" >&2
    echo "  or repair from the terminal: ./build/src/cli/quorvel-cli fix samples/damaged.avi" >&2
    exit 1
fi
exec ./build/src/ui/quorvel samples/damaged.avi
