#!/usr/bin/env bash
# Installs the build into a staging folder and checks what the desktop reads:
# the desktop entry, the AppStream metainfo, the icons, the man pages and the
# package's copyright file and changelog.
#   validate-desktop-files.sh BUILD_DIR STAGE_DIR
set -euo pipefail
build=$1
stage=$2
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
share="$stage/share"
entry="$share/applications/org.quorvel.Quorvel.desktop"
metainfo="$share/metainfo/org.quorvel.Quorvel.metainfo.xml"

man="$share/man/man1"
doc="$share/doc/quorvel"
for f in "$stage/bin/quorvel" "$stage/bin/quorvel-cli" "$entry" "$metainfo" \
    "$man/quorvel-cli.1.gz" "$man/quorvel.1.gz" "$doc/copyright" "$doc/changelog.gz"; do
    [ -f "$f" ] || fail "$f is not installed"
done
for size in 16 32 48 64 128 256; do
    icon="$share/icons/hicolor/${size}x${size}/apps/org.quorvel.Quorvel.png"
    [ -s "$icon" ] || fail "no ${size}x${size} icon"
    # The PNG header holds the width and the height at bytes 16..23.
    dims=$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ' | sed 's/^ //')
    [ "$dims" = "0 0 $((size >> 8)) $((size & 255)) 0 0 $((size >> 8)) $((size & 255))" ] ||
        fail "the ${size}x${size} icon is $dims"
done

desktop-file-validate "$entry" || fail "desktop-file-validate"
out=$(desktop-file-validate "$entry" 2>&1)
if grep -E "error|warning" <<<"$out"; then fail "desktop-file-validate reports the above"; fi
grep -qx 'Exec=quorvel %f' "$entry" || fail "Exec line"
grep -qx 'MimeType=video/x-msvideo;video/avi;video/msvideo;' "$entry" || fail "MimeType line"
grep -qx 'Categories=AudioVideo;Video;Utility;' "$entry" || fail "Categories line"

appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"

for page in quorvel-cli quorvel; do
    zcat "$man/$page.1.gz" | grep -q "^\.TH .* \"Quorvel [0-9]" || fail "$page.1 names no version"
    if command -v groff >/dev/null; then
        warnings=$(zcat "$man/$page.1.gz" | groff -man -ww -z 2>&1)
        [ -z "$warnings" ] || fail "groff on $page.1: $warnings"
    fi
done
zcat "$doc/changelog.gz" | head -1 | grep -q "^quorvel (" || fail "the changelog's first line"
echo "desktop files: ok"
