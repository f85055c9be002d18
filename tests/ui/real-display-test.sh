#!/usr/bin/env bash
# The window on a real X display, driven as a user drives it: the file name is
# typed into fname with key events, "Fixed" is clicked with the pointer. The
# test watches only what a user sees: the log (selected and copied to the
# clipboard, as the log allows), the gauge's pixels, and the file itself,
# which must come out byte for byte as `quorvel-cli fix` makes it, and back
# as it was after "Undo the repair" is chosen from the log's context menu.
#   xvfb-run -a bash real-display-test.sh QUORVEL QUORVEL_CLI MAKE-SAMPLE [ARGS...]
# MAKE-SAMPLE ARGS... OUT.avi makes the damaged file.
set -euo pipefail
if [ $# -lt 3 ] || [ -z "${DISPLAY:-}" ]; then
    echo "usage: xvfb-run -a $0 QUORVEL QUORVEL_CLI MAKE-SAMPLE [ARGS...]" >&2
    exit 2
fi
quorvel=$(realpath "$1")
cli=$(realpath "$2")
shift 2

work=$(mktemp -d)
app=""
cleanup() {
    if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The damaged file, and what the command line makes of a copy of it.
mkdir "$work/window" "$work/cli"
"$@" "$work/window/damaged.avi" >/dev/null
cp --sparse=always "$work/window/damaged.avi" "$work/cli/damaged.avi"
cp --sparse=always "$work/window/damaged.avi" "$work/original.avi"
(cd "$work/cli" && "$cli" fix damaged.avi >/dev/null) || fail "quorvel-cli fix did not succeed"
cmp -s "$work/window/damaged.avi" "$work/cli/damaged.avi" && fail "the sample needs no repair"

# The window, with its temporary index in its own folder.
cd "$work/window"
QT_QPA_PLATFORM=xcb "$quorvel" >"$work/quorvel.log" 2>&1 &
app=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quorvel 1\.1b1$' | head -n 1)
[ -n "$window" ] || fail "no window"
timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || true

# Moves the pointer to X, Y of the window's client area and clicks there. The
# server takes the move before the click; no --sync, which waits for ever when
# the pointer is already there.
click_at() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
}

# A pixel of the window as RRGGBB, read from an xwd dump of it (a 24- or
# 32-bit TrueColor visual, as Xvfb gives).
pixel() {
    local dump=$work/window.xwd
    xwd -silent -id "$window" >"$dump"
    header() { od -An -tu1 -j $(($1 * 4)) -N 4 "$dump" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}'; }
    local header_size byte_order bits_per_pixel bytes_per_line colours
    header_size=$(header 0)
    byte_order=$(header 7)
    bits_per_pixel=$(header 11)
    bytes_per_line=$(header 12)
    colours=$(header 19)
    [ "$bits_per_pixel" -eq 32 ] || fail "xwd gave $bits_per_pixel bits per pixel"
    local at=$((header_size + colours * 12 + $2 * bytes_per_line + $1 * 4))
    local b
    read -r -a b < <(od -An -tu1 -j "$at" -N 4 "$dump")
    if [ "$byte_order" -eq 0 ]; then
        printf '%02x%02x%02x\n' "${b[2]}" "${b[1]}" "${b[0]}"
    else
        printf '%02x%02x%02x\n' "${b[1]}" "${b[2]}" "${b[3]}"
    fi
}

# The gauge jd lies at 3, 132, 244 x 25; its bar is inset 3 pixels, so its
# first column is 6 and its last 243. Row 136 is above the percentage text.
progress_colour=336699
background_colour=efe9e0
gauge_row=136
[ "$(pixel 6 $gauge_row)" = "$background_colour" ] || fail "the gauge is not empty at start: $(pixel 6 $gauge_row)"

# The log's whole text, selected in the log and copied as a user would.
log_text() {
    click_at 120 200
    xdotool key --clearmodifiers ctrl+a ctrl+c
    xclip -o -selection clipboard 2>/dev/null || true
}

# Type the name into fname (it has the focus at start; the click makes sure).
click_at 100 18
xdotool type --delay 20 "$work/window/damaged.avi"
# "Fixed" at 7, 105, 52 x 25. The keys are queued before the click, so the
# name has been inspected and the command enabled when the click arrives.
click_at 33 117

log=""
for _ in $(seq 1 300); do
    log=$(log_text)
    case $log in *"Fixed OK"*) break ;; esac
    sleep 0.2
done
case $log in *"Fixed OK"*) ;; *) fail "no \"Fixed OK\" in the log: $log" ;; esac
case $log in "Beging to fixed,please wait..."*) ;; *) fail "the log does not begin with the repair's first line: $log" ;; esac

[ "$(pixel 6 $gauge_row)" = "$progress_colour" ] || fail "the gauge's bar does not start filled: $(pixel 6 $gauge_row)"
[ "$(pixel 243 $gauge_row)" = "$progress_colour" ] || fail "the gauge is not at 100: $(pixel 243 $gauge_row)"

cmp "$work/window/damaged.avi" "$work/cli/damaged.avi" || fail "the window's repair differs from quorvel-cli fix"
[ ! -e "$work/window/~temp.idx" ] || fail "~temp.idx remains"

# A right click on the log opens its menu; "Undo the repair" is its last entry.
xdotool mousemove --window "$window" 120 200 click 3
sleep 0.5
xdotool key --clearmodifiers Up Return
for _ in $(seq 1 50); do
    log=$(log_text)
    case $log in *"is back as it was before the repair"*) break ;; esac
    sleep 0.2
done
case $log in *"$work/window/damaged.avi is back as it was before the repair"*) ;;
    *) fail "no undo line in the log: $log" ;; esac
cmp "$work/window/damaged.avi" "$work/original.avi" || fail "the undo did not give the file back"
[ "$(ls -A "$work/window")" = "damaged.avi" ] || fail "files left beside the recording: $(ls -A "$work/window")"
echo "window on $DISPLAY: typed, clicked, \"Fixed OK\", gauge at 100, file repaired as quorvel-cli fix repairs it," \
    "and given back by \"Undo the repair\" from the log's menu"
