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
xpid=
kpid=
cleanup() {
  if [ -n "$kpid" ]; then kill -9 "$kpid" 2>/dev/null || true; wait "$kpid" 2>/dev/null || true; fi
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$tmp/run.log" ] && cat "$tmp/run.log" >&2
  [ -n "${SHOT_ON_FAIL:-}" ] && import -window root "$SHOT_ON_FAIL" 2>/dev/null
  exit 1
}

. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x800x24
export QT_QPA_PLATFORM=xcb
unset KORVELLE_NONINTERACTIVE
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -m 700 "$tmp/run"
export XDG_RUNTIME_DIR="$tmp/run"

app="$tmp/app"
mkdir -p "$app/config" "$tmp/pics"
cp "$prog" "$app/korvelle"
cp -r "$langdir" "$app/lang"
printf '[Common]\r\nAllowMultiInst=1\r\n\r\n' >"$app/config/setting.ini"
# A 40 x 30 magenta picture of 24 bits, made by ImageMagick; its copy stays as the original.
pic="$tmp/pics/pic.png"
convert -size 40x30 xc:'#FF00FF' "PNG24:$pic"
cp "$pic" "$tmp/original.png"

pixel() {  # pixel FILE X Y -> "r,g,b"
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}
# Answers a message box with a key: the pointer over the box, the box focused.
answer() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 5))
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  sleep 0.3
  xdotool key --clearmodifiers "$2"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
}
same_pixels() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = "0" ]; }

KORVELLE_DUMP_ACTIONS="$tmp/actions.txt" "$app/korvelle" "$pic" >"$tmp/run.log" 2>&1 &
kpid=$!
wid=
for _ in $(seq 300); do
  wid=$(xdotool search --name '^Korvelle Portable ver\.' 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || fail "no main window appeared"
for _ in $(seq 300); do [ -s "$tmp/actions.txt" ] && break; sleep 0.1; done
grep -q $'^actFileSave\t66\t.*\t1$' "$tmp/actions.txt" || fail "Save is not enabled: the file did not open"
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
# Without a window manager the keys go to the window under the pointer: the status bar.
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 6))
sleep 1

# Where the picture is on the screen: the magenta pixels (asked again while the window paints).
bw=0; bh=0; bx=0; by=0; box=
for _ in $(seq 40); do
  import -window root "$tmp/shot.png"
  # The one magenta area of the picture's size at 100 %: the layer row, the frame cell and the
  # preview show the picture too, at other sizes.
  box=$(convert "$tmp/shot.png" -fill black +opaque '#FF00FF' -define connected-components:verbose=true \
    -connected-components 4 null: 2>/dev/null | awk '/srgb\(255,0,255\)/ {print $2}' | grep '^40x30+' | head -1 || true)
  read -r bw bh bx by < <(echo "$box" | sed 's/[x+]/ /g')
  [ "${bw:-0}" -ge 40 ] && [ "${bh:-0}" -ge 30 ] && break
  sleep 0.5
done
[ "${bw:-0}" -ge 40 ] && [ "${bh:-0}" -ge 30 ] || fail "the picture is not on the screen ($box)"
echo "picture on the screen at $box"

# Ctrl+S writes the document over its file.
before=$(stat -c %y "$pic")
for _ in 1 2 3; do
  xdotool key --clearmodifiers ctrl+s
  for _ in $(seq 50); do [ "$(stat -c %y "$pic")" != "$before" ] && break; sleep 0.1; done
  [ "$(stat -c %y "$pic")" != "$before" ] && break
done
[ "$(stat -c %y "$pic")" != "$before" ] || fail "Ctrl+S did not write the file"
same_pixels "$pic" "$tmp/original.png" || fail "an unchanged document was saved with other pixels"

if grep -q $'^actToolPen\t21\t.*\t1$' "$tmp/actions.txt"; then
  # The pen from the Tool menu, then a drag along the middle row of the picture.
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 6))
  xdotool key --clearmodifiers alt+t
  sleep 0.3
  xdotool key p
  sleep 0.3
  y=$((by + bh / 2))
  x1=$((bx + bw / 8)); x2=$((bx + bw - bw / 8))
  xdotool mousemove "$x1" "$y" mousedown 1
  for x in $(seq "$x1" 4 "$x2"); do xdotool mousemove "$x" "$y"; sleep 0.01; done
  xdotool mousemove "$x2" "$y" mouseup 1
  sleep 0.5
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 6))
  xdotool key --clearmodifiers ctrl+s
  sleep 1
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
  sleep 0.3
  xdotool key --clearmodifiers ctrl+s
  sleep 1
  same_pixels "$pic" "$tmp/original.png" || fail "undo and save did not give the original pixels"
  # A modified document asks before closing: Cancel keeps the program, No ends it unsaved.
  xdotool mousemove "$x1" "$y" mousedown 1 mousemove "$x2" "$y" mouseup 1
  sleep 0.5
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 6))
  xdotool key --clearmodifiers alt+f
  sleep 0.3
  xdotool key x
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
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 6))
  sleep 0.3
  xdotool key --clearmodifiers alt+f
  sleep 0.3
  xdotool key x
  for _ in $(seq 50); do
    box_id=$(xdotool search --onlyvisible --name '^Korvelle Portable$' 2>/dev/null | head -1 || true)
    [ -n "$box_id" ] && break
    sleep 0.1
  done
  [ -n "$box_id" ] || fail "the second close did not ask"
  answer "$box_id" alt+n
else
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 6))
  echo "SKIP: the pen is not in this build; the stroke, undo and close question are not driven"
  xdotool key --clearmodifiers alt+f
  sleep 0.3
  xdotool key x
fi

for _ in $(seq 200); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$kpid" 2>/dev/null; then fail "the program did not end"; fi
wait "$kpid" || fail "the program ended with an error"
kpid=
same_pixels "$pic" "$tmp/original.png" || fail "No saved the document"
echo "PASS"
