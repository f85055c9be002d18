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

# An unknown option is told without a display, and also where the toolkit has
# taken its own options (-style X) first.
for platform in xcb offscreen; do
    for args in "--frobnicate" "-style fusion --frobnicate"; do
        set +e
        # shellcheck disable=SC2086
        err=$(QT_QPA_PLATFORM=$platform "$quorvel" $args 2>&1 >/dev/null)
        status=$?
        set -e
        [ "$status" -eq 2 ] || fail "$args on $platform exited with $status"
        [ "$err" = "quorvel: unknown option '--frobnicate' (see quorvel --help)" ] ||
            fail "$args on $platform said: $err"
    done
done
echo "quorvel --help, -h and --version print and exit; an unknown option is a one-line error"
