#!/usr/bin/env bash
# Image commands and the clipboard under a real X server with real keys: the program opens a
# PNG named on its command line, Flip Horizontal and Negative run from the keys the settings
# give them (F5, F6), Ctrl+S saves, and the file equals the picture flipped and inverted by
# ImageMagick; then Ctrl+A and Ctrl+C put the layer on the clipboard, where another program
# finds it as "image/png" with the same pixels.
# Usage: image_clip_session.sh PROGRAM LANGFOLDER RASTERTOOL
set -euo pipefail
prog=$(realpath "$1")
langdir=$(realpath "$2")
tool=$(realpath "$3")

tmp=$(mktemp -d /tmp/kvimage.XXXXXX)
. "$(dirname "$0")/xvfb.sh"
command -v convert >/dev/null || { echo "SKIP: ImageMagick is not installed"; exit 0; }
start_xvfb 1280x800x24
unset KORVELLE_NONINTERACTIVE
# Key36 is Image > Flip Horizontal, Key42 Image > Negative: F5 and F6.
prepare_app "$prog" "$langdir" '[Common]\r\nAllowMultiInst=1\r\n\r\n[Keys]\r\nKey36=116\r\nKey42=117\r\n\r\n'
mkdir -p "$tmp/pics"
# 40 x 30: a red left half, a blue right half and a green block in the top-left corner.
pic="$tmp/pics/pic.png"
convert -size 20x30 xc:'#FF0000' -size 20x30 xc:'#0000FF' +append -fill '#00FF00' -draw 'rectangle 0,0 5,4' \
  "PNG24:$pic"
convert "$pic" -flop -negate "PNG24:$tmp/expected.png"

start_program "$pic"
for a in actImgFlipH actColNega actEditSelAll actEditCopy; do
  action_enabled "$a" || fail "$a is not enabled once the picture is open"
done
focus_main
find_picture FF0000 20 30
echo "picture on the screen at $bx,$by"

# F5: the blue half comes to the left; F6: it turns yellow.
xdotool key --clearmodifiers F5
wait_screen_colour $((bx + 10)) $((by + 15)) 0000FF || fail "Flip Horizontal (F5) does not show"
xdotool key --clearmodifiers F6
wait_screen_colour $((bx + 10)) $((by + 15)) FFFF00 || fail "Negative (F6) does not show"
save_by_key "$pic"
same_pixels "$pic" "$tmp/expected.png" || fail "the saved picture is not the flipped negative"

# Select All and Copy: another program reads the layer as image/png.
xdotool key --clearmodifiers ctrl+a
xdotool key --clearmodifiers ctrl+c
QT_QPA_PLATFORM=xcb "$tool" clipboard-png "$tmp/clip.png" || fail "no image/png on the clipboard"
same_pixels "$tmp/clip.png" "$tmp/expected.png" || fail "the clipboard's image/png is not the layer"

exit_discarding
echo "PASS"
