#!/usr/bin/env bash
# The preview window under a real X server: an animated GIF of three frames in three colours,
# opened from the command line, plays in the preview window: each frame's colour shows there in
# turn at the image's own size, while the image window keeps showing the first frame. Pause
# from the Frame menu stops the preview on one frame.
# Usage: preview_session.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$1
langdir=$2

tmp=$(mktemp -d /tmp/kvpreviewXXXXXX)
E2E_LIMIT=${E2E_LIMIT:-150}
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x800x24
export KORVELLE_NONINTERACTIVE=1

# Pause (command 131) on F6 (virtual key 0x75).
prepare_app "$prog" "$langdir" \
  '[Common]\r\nAllowMultiInst=1\r\nAutoZoom=0\r\nFit=0\r\n\r\n[Keys]\r\nKey131=117\r\n\r\n'

# Three frames of 40 x 30, a quarter of a second each, looping.
convert -delay 25 -size 40x30 xc:'#e01010' xc:'#10c020' xc:'#2030e0' -loop 0 "$tmp/anim.gif"

start_program "$tmp/anim.gif"
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
sleep 0.3

# The second and third frames show only in the preview, each at 40 x 30.
find_picture 10c020 40 30
gx=$bx; gy=$by
find_picture 2030e0 40 30
[ "$bx" = "$gx" ] && [ "$by" = "$gy" ] || fail "the frames showed at $gx,$gy and $bx,$by, not in one place"
# The first frame shows there too, in turn.
wait_screen_colour $((gx + 20)) $((gy + 15)) E01010 || fail "the first frame did not show in the preview"

# Paused, the preview keeps one frame.
xdotool key --clearmodifiers F6
sleep 0.6
c=$(screen_colour $((gx + 20)) $((gy + 15)))
for _ in $(seq 6); do
  sleep 0.2
  [ "$(screen_colour $((gx + 20)) $((gy + 15)))" = "$c" ] || fail "the preview went on playing after Pause"
done
still_running
echo "preview played the three frames at $gx,$gy and stopped on #$c"
