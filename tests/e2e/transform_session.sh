#!/usr/bin/env bash
# All Frames > Resample under a real X server with real keys. The program opens a PNG named on
# its command line; Alt+A and M open the resample dialog, Alt+W goes to the width, 80 is typed
# (the height follows at the kept aspect) and Enter resamples without smoothing: the saved file
# holds every pixel doubled. Ctrl+Z then gives the original back, at its size.
# Usage: transform_session.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$(realpath "$1")
langdir=$(realpath "$2")

tmp=$(mktemp -d /tmp/kvtransform.XXXXXX)
. "$(dirname "$0")/xvfb.sh"
command -v convert >/dev/null || { echo "SKIP: ImageMagick is not installed"; exit 0; }
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 0; }
start_xvfb 1280x800x24
unset KORVELLE_NONINTERACTIVE
prepare_app "$prog" "$langdir" '[Common]\r\nAllowMultiInst=1\r\nResampleKeepAspectRatio=1\r\nResampleAntialiasing=0\r\n\r\n'
mkdir -p "$tmp/pics"
# 40 x 30: a red left half, a blue right half and a green block in the top-left corner.
pic="$tmp/pics/pic.png"
convert -size 20x30 xc:'#FF0000' -size 20x30 xc:'#0000FF' +append -fill '#00FF00' -draw 'rectangle 0,0 5,4' \
  "PNG24:$pic"
convert "$pic" -depth 8 "rgb:$tmp/before.rgb"
# The expected picture, computed here: each pixel doubled both ways (80 x 60).
python3 - "$tmp/before.rgb" "$tmp/doubled.rgb" <<'PY'
import sys
w, h = 40, 30
src = open(sys.argv[1], 'rb').read()
px = lambda x, y: src[(y * w + x) * 3:(y * w + x) * 3 + 3]
open(sys.argv[2], 'wb').write(b''.join(px(x // 2, y // 2) for y in range(2 * h) for x in range(2 * w)))
PY

start_program "$pic"
action_enabled actFormatResample || fail "All Frames > Resample is not enabled once the picture is open"
focus_main
find_picture FF0000 20 30
echo "picture on the screen at $bx,$by"

menu a m
wait_other_window 10
[ -n "$win" ] || fail "All Frames > Resample opened no dialog"
dialog=$win
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key --clearmodifiers alt+w
sleep 0.2
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 50 80
sleep 0.3
xdotool key --clearmodifiers Return
wait_window_gone "$dialog" 10 || fail "Enter did not close the resample dialog"
find_picture FF0000 40 60
focus_main
save_by_key "$pic"
[ "$(identify -format '%wx%h' "$pic")" = 80x60 ] || fail "the saved picture is $(identify -format '%wx%h' "$pic"), not 80x60"
convert "$pic" -depth 8 "rgb:$tmp/after.rgb"
cmp -s "$tmp/after.rgb" "$tmp/doubled.rgb" || fail "the saved picture is not the original with every pixel doubled"

# Ctrl+Z gives the original back, at its size.
xdotool key --clearmodifiers ctrl+z
find_picture FF0000 20 30
save_by_key "$pic"
[ "$(identify -format '%wx%h' "$pic")" = 40x30 ] || fail "after Ctrl+Z the saved picture is $(identify -format '%wx%h' "$pic"), not 40x30"
convert "$pic" -depth 8 "rgb:$tmp/undone.rgb"
cmp -s "$tmp/undone.rgb" "$tmp/before.rgb" || fail "after Ctrl+Z the saved picture is not the original"

exit_discarding
echo "PASS"
