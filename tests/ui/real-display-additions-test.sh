#!/usr/bin/env bash
# The window's additions on a real X display of 1280x800, driven by key and
# pointer events: at QT_SCALE_FACTOR=2 the window opens inside the screen;
# Return in the edit starts the repair (the file comes out as `quorvel-cli
# fix` makes it), the Undo button gives it back, and Escape stops a long
# repair, leaving the file as it was.
#   xvfb-run -a -s "-screen 0 1280x800x24" bash real-display-additions-test.sh \
#       QUORVEL QUORVEL_CLI MANY_CHUNKS MAKE-SAMPLE [ARGS...]
set -euo pipefail
if [ $# -lt 4 ] || [ -z "${DISPLAY:-}" ]; then
    echo "usage: xvfb-run -a $0 QUORVEL QUORVEL_CLI MANY_CHUNKS MAKE-SAMPLE [ARGS...]" >&2
    exit 2
fi
quorvel=$(realpath "$1")
cli=$(realpath "$2")
many_chunks=$(realpath "$3")
shift 3

work=$(mktemp -d)
app=""
stop_app() {
    if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; fi
    app=""
}
trap 'stop_app; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

start_app() {
    "$@" "$quorvel" >"$work/quorvel.log" 2>&1 &
    app=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quorvel 1\.1b1$' | head -n 1)
    [ -n "$window" ] || fail "no window"
    timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || true
}
click_at() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
log_text() {
    click_at 120 200
    xdotool key --clearmodifiers ctrl+a ctrl+c
    xclip -o -selection clipboard 2>/dev/null || true
}
wait_for_log() {
    local log=""
    for _ in $(seq 1 300); do
        log=$(log_text)
        case $log in *"$1"*) return 0 ;; esac
        sleep 0.2
    done
    fail "no \"$1\" in the log: $(printf '%s' "$log" | tail -n 5)"
}
type_name() {
    click_at 100 18
    xdotool key --clearmodifiers ctrl+a BackSpace
    xdotool type --delay 10 "$1"
}

# At scale 2 the design's position would put the window's bottom below the screen.
cd "$work"
start_app env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
screen=$(xdotool getdisplaygeometry)
read -r screen_w screen_h <<<"$screen"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le "$screen_w" ] && [ $((Y + HEIGHT)) -le "$screen_h" ] ||
    fail "at scale 2 the window lies at $X,$Y, ${WIDTH}x$HEIGHT, outside the ${screen_w}x$screen_h screen"
[ "$WIDTH" -ge 490 ] || fail "the window is not scaled: ${WIDTH}x$HEIGHT"
stop_app

# Return starts the repair; Undo gives the file back.
mkdir "$work/window" "$work/cli"
"$@" "$work/window/damaged.avi" >/dev/null
cp "$work/window/damaged.avi" "$work/cli/damaged.avi"
cp "$work/window/damaged.avi" "$work/original.avi"
(cd "$work/cli" && "$cli" fix damaged.avi >/dev/null) || fail "quorvel-cli fix did not succeed"
cd "$work/window"
start_app env QT_QPA_PLATFORM=xcb
type_name "$work/window/damaged.avi"
click_at 100 18
xdotool key Return
wait_for_log "Fixed OK"
cmp "$work/window/damaged.avi" "$work/cli/damaged.avi" || fail "the window's repair differs from quorvel-cli fix"
# "Undo" lies right of "Stop", at 127, 105, 52 x 25.
sleep 1.2
click_at 153 117
wait_for_log "is back as it was before the repair"
cmp "$work/window/damaged.avi" "$work/original.avi" || fail "Undo did not give the file back"

# Escape stops a long repair; the file is left as it was.
"$many_chunks" --invalid 3000000 "$work/long.avi" >/dev/null
cp "$work/long.avi" "$work/long-before.avi"
type_name "$work/long.avi"
click_at 100 18
xdotool key Return
wait_for_log "Found invalid data"
xdotool key Escape
wait_for_log "Usage interrupt the operation"
cmp "$work/long.avi" "$work/long-before.avi" || fail "the stopped repair changed the file"
[ "$(ls -A "$work/window")" = "damaged.avi" ] || fail "files left beside the recording: $(ls -A "$work/window")"
echo "window on $DISPLAY: inside the screen at scale 2, Return repaired as quorvel-cli fix does, Undo gave it back," \
    "Escape stopped a long repair"
