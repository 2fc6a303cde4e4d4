#!/usr/bin/env bash
# Editing a file under a real X server with real input events: the program opens a PNG named on
# its command line, the pen (chosen from the Tool menu by its key) draws a stroke dragged across
# the image, Ctrl+S saves it and the file's pixels are compared; Ctrl+Z and Ctrl+S give the
# original pixels back; a modified document asks before closing (Cancel keeps the program, No
# ends it without saving). While the pen is not in the build, the stroke part is skipped and the
# rest still runs: Ctrl+S writes the unchanged pixels and an unmodified document closes at once.
# Usage: edit_session.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$1
langdir=$2

tmp=$(mktemp -d /tmp/kvedit.XXXXXX)
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x800x24
unset KORVELLE_NONINTERACTIVE
prepare_app "$prog" "$langdir" '[Common]\r\nAllowMultiInst=1\r\n\r\n'
mkdir -p "$tmp/pics"
# A 40 x 30 magenta picture of 24 bits, made by ImageMagick; its copy stays as the original.
pic="$tmp/pics/pic.png"
convert -size 40x30 xc:'#FF00FF' "PNG24:$pic"
cp "$pic" "$tmp/original.png"

# Answers a message box with a key: the pointer over the box, the box focused.
answer() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 5))
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  sleep 0.3
  xdotool key --clearmodifiers "$2"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
}

start_program "$pic"
action_enabled actFileSave || fail "Save is not enabled: the file did not open"
# Without a window manager the keys go to the window under the pointer: the status bar.
focus_main
find_picture FF00FF 40 30
bw=40
bh=30
echo "picture on the screen at $bx,$by"

# Ctrl+S writes the document over its file.
save_by_key "$pic"
same_pixels "$pic" "$tmp/original.png" || fail "an unchanged document was saved with other pixels"

if action_enabled actToolPen; then
  # The pen from the Tool menu, then a drag along the middle row of the picture.
  menu t p
  y=$((by + bh / 2))
  x1=$((bx + bw / 8)); x2=$((bx + bw - bw / 8))
  drag_row "$x1" "$x2" "$y"
  wait_screen_colour $(((x1 + x2) / 2)) "$y" 000000 || fail "the stroke does not show"
  focus_main
  save_by_key "$pic"
  # The default pen: one pixel of the first colour (black) at every point of the drag.
  row=$(( (y - by) * 30 / bh ))
  c1=$(( (x1 - bx) * 40 / bw )); c2=$(( (x2 - bx) * 40 / bw ))
  for c in $(seq "$c1" "$c2"); do
    [ "$(pixel "$pic" "$c" "$row")" = "0,0,0" ] || fail "pixel $c,$row is not the pen's black: $(pixel "$pic" "$c" "$row")"
  done
  for r in $((row - 1)) $((row + 1)); do
    [ "$(pixel "$pic" 20 "$r")" = "255,0,255" ] || fail "the stroke is wider than the pen"
  done
  [ "$(pixel "$pic" 0 0)" = "255,0,255" ] || fail "a pixel away from the stroke changed"
  [ "$(pixel "$pic" 39 29)" = "255,0,255" ] || fail "a pixel away from the stroke changed"
  # Undo, save: the original pixels.
  xdotool key --clearmodifiers ctrl+z
  wait_screen_colour $(((x1 + x2) / 2)) "$y" FF00FF || fail "undo does not show"
  save_by_key "$pic"
  same_pixels "$pic" "$tmp/original.png" || fail "undo and save did not give the original pixels"
  # A modified document asks before closing: Cancel keeps the program, No ends it unsaved.
  xdotool mousemove "$x1" "$y" mousedown 1 mousemove "$x2" "$y" mouseup 1
  wait_screen_colour $(((x1 + x2) / 2)) "$y" 000000 || fail "the second stroke does not show"
  menu f x
  box_id=
  for _ in $(seq 50); do
    box_id=$(xdotool search --onlyvisible --name '^Korvelle Portable$' 2>/dev/null | head -1 || true)
    [ -n "$box_id" ] && break
    sleep 0.1
  done
  [ -n "$box_id" ] || fail "closing a modified document did not ask"
  answer "$box_id" Escape
  for _ in $(seq 50); do xdotool search --onlyvisible --name '^Korvelle Portable$' >/dev/null 2>&1 || break; sleep 0.1; done
  xdotool search --onlyvisible --name '^Korvelle Portable$' >/dev/null 2>&1 && fail "Escape did not answer the question"
  sleep 0.5
  kill -0 "$kpid" 2>/dev/null || fail "Cancel did not keep the program"
  menu f x
  for _ in $(seq 50); do
    box_id=$(xdotool search --onlyvisible --name '^Korvelle Portable$' 2>/dev/null | head -1 || true)
    [ -n "$box_id" ] && break
    sleep 0.1
  done
  [ -n "$box_id" ] || fail "the second close did not ask"
  answer "$box_id" alt+n
else
  echo "SKIP: the pen is not in this build; the stroke, undo and close question are not driven"
  menu f x
fi

for _ in $(seq 200); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$kpid" 2>/dev/null; then fail "the program did not end"; fi
wait "$kpid" || fail "the program ended with an error"
kpid=
same_pixels "$pic" "$tmp/original.png" || fail "No saved the document"
echo "PASS"
