#!/usr/bin/env bash
# File > Extract Sprites under a real X server with real keys: a sheet opened from the command
# line is copied (Ctrl+A, Ctrl+C), the extraction window takes it from the clipboard (Alt+C),
# detects its sprites (Alt+D), and Enter extracts them into one new image; that image, copied
# to the clipboard, holds the first sprite centred on the canvas of the largest sprite.
# Usage: sprite_session.sh PROGRAM LANGFOLDER RASTERTOOL
set -euo pipefail
prog=$(realpath "$1")
langdir=$(realpath "$2")
tool=$(realpath "$3")

tmp=$(mktemp -d /tmp/kvsprite.XXXXXX)
. "$(dirname "$0")/xvfb.sh"
command -v convert >/dev/null || { echo "SKIP: ImageMagick is not installed"; exit 0; }
start_xvfb 1280x800x24
unset KORVELLE_NONINTERACTIVE
# After extraction: one multi-frame image; sprites from 1 x 1 pixels.
prepare_app "$prog" "$langdir" \
  '[Common]\r\nAllowMultiInst=1\r\nExSprAfter=0\r\nExSprMinWidth=1\r\nExSprMinHeight=1\r\n\r\n'
mkdir -p "$tmp/pics"
# A grey sheet with a red 12 x 10 sprite and a blue 8 x 16 one beside it.
sheet="$tmp/pics/sheet.png"
convert -size 48x24 xc:'#808080' -fill '#FF0000' -draw 'rectangle 3,3 14,12' -fill '#0000FF' \
  -draw 'rectangle 30,2 37,17' "PNG24:$sheet"
# The first frame: the red sprite centred on 12 x 16 of the key colour.
convert -size 12x16 xc:'#808080' -fill '#FF0000' -draw 'rectangle 0,3 11,12' "PNG24:$tmp/expected.png"

start_program "$sheet"
action_enabled actFileExtractSprites || fail "Extract Sprites is not enabled"
focus_main
find_picture 0000FF 8 16
xdotool key --clearmodifiers ctrl+a
xdotool key --clearmodifiers ctrl+c
sleep 0.3
menu f t
wait_other_window 10
[ -n "$win" ] || fail "Extract Sprites opened no window"
sprites=$win
xdotool windowfocus --sync "$sprites" 2>/dev/null || true
xdotool key --clearmodifiers alt+c
sleep 0.5
xdotool key --clearmodifiers alt+d
sleep 2
xdotool key --clearmodifiers Return
sleep 1
# The extraction window closes with Escape; the new image is the active one.
xdotool windowfocus --sync "$sprites" 2>/dev/null || true
xdotool key --clearmodifiers Escape
wait_no_other_window 10 || fail "the extraction window did not close"
focus_main
xdotool key --clearmodifiers ctrl+a
xdotool key --clearmodifiers ctrl+c
sleep 0.3
QT_QPA_PLATFORM=xcb "$tool" clipboard-png "$tmp/clip.png" || fail "no image/png on the clipboard"
convert "$tmp/clip.png" -alpha off "PNG24:$tmp/clip24.png"
same_pixels "$tmp/clip24.png" "$tmp/expected.png" ||
  fail "the new image does not hold the first sprite: $(identify "$tmp/clip.png" 2>&1)"

exit_discarding
echo "PASS"
