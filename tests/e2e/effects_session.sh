#!/usr/bin/env bash
# Image > Effects under a real X server with real keys: the program opens a PNG named on its
# command line, Alt+I and E open the effects dialog, Down chooses Blur (the first effect after
# the original) with its defaults and Enter applies it; Ctrl+S saves, and the file equals the
# 3 x 3 blur computed here from the picture (the sum of each channel over the pixel and its
# eight neighbours, the border repeated, divided by 9 and truncated).
# Usage: effects_session.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$(realpath "$1")
langdir=$(realpath "$2")

tmp=$(mktemp -d /tmp/kveffects.XXXXXX)
. "$(dirname "$0")/xvfb.sh"
command -v convert >/dev/null || { echo "SKIP: ImageMagick is not installed"; exit 0; }
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 0; }
start_xvfb 1280x800x24
unset KORVELLE_NONINTERACTIVE
prepare_app "$prog" "$langdir" '[Common]\r\nAllowMultiInst=1\r\n\r\n'
mkdir -p "$tmp/pics"
# 40 x 30: a red left half, a blue right half and a green block in the top-left corner.
pic="$tmp/pics/pic.png"
convert -size 20x30 xc:'#FF0000' -size 20x30 xc:'#0000FF' +append -fill '#00FF00' -draw 'rectangle 0,0 5,4' \
  "PNG24:$pic"
convert "$pic" -depth 8 "rgb:$tmp/before.rgb"
python3 - "$tmp/before.rgb" "$tmp/expected.rgb" <<'PY'
import sys
w, h = 40, 30
src = open(sys.argv[1], 'rb').read()
out = bytearray(len(src))
for y in range(h):
    for x in range(w):
        for c in range(3):
            s = 0
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    xx = min(max(x + dx, 0), w - 1)
                    yy = min(max(y + dy, 0), h - 1)
                    s += src[(yy * w + xx) * 3 + c]
            out[(y * w + x) * 3 + c] = s // 9
open(sys.argv[2], 'wb').write(bytes(out))
PY

start_program "$pic"
action_enabled actImgFilter || fail "Image > Effects is not enabled once the picture is open"
focus_main
find_picture FF0000 20 30
echo "picture on the screen at $bx,$by"

menu i e
wait_other_window 10
[ -n "$win" ] || fail "Image > Effects opened no dialog"
dialog=$win
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key --clearmodifiers Down
sleep 0.3
xdotool key --clearmodifiers Return
wait_window_gone "$dialog" 10 || fail "Enter did not close the effects dialog"
# The blurred edge between red and blue shows: a mix of both.
wait_screen_colour $((bx + 20)) $((by + 15)) not FF0000 || fail "the blur does not show"
focus_main
save_by_key "$pic"
convert "$pic" -depth 8 "rgb:$tmp/after.rgb"
cmp -s "$tmp/after.rgb" "$tmp/expected.rgb" || fail "the saved picture is not the 3 x 3 blur of the original"

exit_discarding
echo "PASS"
