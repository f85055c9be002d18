#!/usr/bin/env bash
# quorvel's own options, without a display: --help and --version print and
# exit 0; an unknown option is one line on stderr and exit status 2, and no
# window opens for any of them.
#   bash command-line-test.sh QUORVEL
set -euo pipefail
quorvel=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb  # a window would fail to open here

out=$("$quorvel" --help) || fail "--help exited with $?"
case $out in "usage: quorvel [FILE.avi]"*) ;; *) fail "--help printed: $out" ;; esac
out=$("$quorvel" -h) || fail "-h exited with $?"
case $out in "usage: quorvel"*) ;; *) fail "-h printed: $out" ;; esac
out=$("$quorvel" --version) || fail "--version exited with $?"
[[ $out =~ ^quorvel\ [0-9]+\.[0-9]+ ]] || fail "--version printed: $out"

# Unknown options are found once the toolkit has taken its own: offscreen, no display needed.
set +e
err=$(QT_QPA_PLATFORM=offscreen "$quorvel" --frobnicate 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 2 ] || fail "an unknown option exited with $status"
# (Qt may say something of its own first.)
[ "$(printf '%s\n' "$err" | grep -c '^quorvel: ')" -eq 1 ] &&
    [ "$(printf '%s\n' "$err" | tail -n 1)" = "quorvel: unknown option '--frobnicate' (see quorvel --help)" ] ||
    fail "an unknown option said: $err"
echo "quorvel --help, -h and --version print and exit; an unknown option is a one-line error"
