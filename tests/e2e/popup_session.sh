#!/usr/bin/env bash
# The canvas pop-up menu and the stored bar layout under a real X server: a picture opened from
# the command line shows at 100 %; Space with the cursor over it opens the pop-up menu (from a
# popup.ini whose first entry is Zoom In), a click on that entry shows the picture twice as wide.
# Then the layer window, floated and moved, is where it was after File > Exit and a new start.
# Usage: popup_session.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$1
langdir=$2

tmp=$(mktemp -d /tmp/kvpopupXXXXXX)
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x800x24
export KORVELLE_NONINTERACTIVE=1

prepare_app "$prog" "$langdir" '[Common]\r\nAllowMultiInst=1\r\nAutoZoom=0\r\nFit=0\r\nDockableLayer=0\r\n\r\n'
printf 'actViewZoomin,"Zoom In",0\r\n"",-,0\r\nactEditUndo,"",0\r\n' >"$app/config/popup.ini"
convert -size 20x10 xc:'#12ab34' "$tmp/pic.png"

start_program "$tmp/pic.png"
find_picture 12ab34 20 10
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 0.3

# The program's visible windows but the main window and those listed in $tmp/known.
new_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$kpid" 2>/dev/null || true); do
    [ "$w" != "$wid" ] && ! grep -qx "$w" "$tmp/known" && { echo "$w"; return 0; }
  done
  return 0
}
xdotool search --onlyvisible --pid "$kpid" >"$tmp/known" 2>/dev/null || true

# Space over the picture opens the menu at the cursor; its first entry is Zoom In.
opened=
for _ in 1 2 3; do
  xdotool mousemove $((bx + 10)) $((by + 5))
  sleep 0.2
  xdotool key --clearmodifiers space
  for _ in $(seq 50); do
    opened=$(new_window)
    [ -n "$opened" ] && break
    sleep 0.1
  done
  [ -n "$opened" ] && break
done
[ -n "$opened" ] || fail "Space over the image window opened no menu"
eval "$(xdotool getwindowgeometry --shell "$opened")"
xdotool mousemove $((X + 20)) $((Y + 8))
sleep 0.3
xdotool click 1
for _ in $(seq 50); do [ -z "$(new_window)" ] && break; sleep 0.1; done
[ -z "$(new_window)" ] || fail "the pop-up menu stayed open after the click"
# The window keeps its size: the picture twice as wide shows, its height cut by the window.
zoomed=
for _ in $(seq 20); do
  import -window root "$tmp/shot.png"
  if convert "$tmp/shot.png" -fill black +opaque '#12ab34' -define connected-components:verbose=true \
    -connected-components 4 null: 2>/dev/null | awk '$NF == "srgb(18,171,52)" {print $2}' | grep -q "^40x"; then
    zoomed=1
    break
  fi
  sleep 0.5
done
[ -n "$zoomed" ] || fail "the picture is not shown at 200 % after Zoom In"

# The layer window floats (it is not dockable); moved, it is found there after a restart.
layer_window() {
  xdotool search --onlyvisible --pid "$kpid" --name '^Layer$' 2>/dev/null | grep -vx "$wid" | head -1 || true
}
lw=
for _ in $(seq 50); do lw=$(layer_window); [ -n "$lw" ] && break; sleep 0.1; done
[ -n "$lw" ] || fail "no floating layer window"
xdotool windowmove --sync "$lw" 610 230 2>/dev/null || xdotool windowmove "$lw" 610 230
for _ in $(seq 50); do
  eval "$(xdotool getwindowgeometry --shell "$lw")"
  [ "$X,$Y" = "610,230" ] && break
  sleep 0.1
done
[ "$X,$Y" = "610,230" ] || fail "the layer window did not move"
before="$X,$Y,$WIDTH,$HEIGHT"
menu f x
for _ in $(seq 100); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$kpid" 2>/dev/null && fail "File > Exit did not end the program"
wait "$kpid" 2>/dev/null || true
kpid=
grep -q '^State=' "$app/config/setting.ini" || fail "no bar layout in setting.ini"

start_program
lw=
for _ in $(seq 50); do lw=$(layer_window); [ -n "$lw" ] && break; sleep 0.1; done
[ -n "$lw" ] || fail "no floating layer window after the restart"
sleep 0.5
X= Y= WIDTH= HEIGHT=
eval "$(xdotool getwindowgeometry --shell "$lw")"
after="$X,$Y,$WIDTH,$HEIGHT"
[ "$before" = "$after" ] || fail "the layer window was at $before and is at $after after the restart"

kill "$kpid" 2>/dev/null || true
wait "$kpid" 2>/dev/null || true
kpid=
echo "PASS"
