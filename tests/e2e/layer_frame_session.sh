#!/usr/bin/env bash
# Layers and frames under a real X server, driven as a user does: the program opens a magenta
# PNG named on its command line; Layer > Add Layer puts a layer above it, the pen (Tool > Pen)
# draws a row on that layer, Frame > Add Frame appends a frame, the pen draws another row there;
# File > Save As, its dialog given a name and the Vask type from the keyboard, writes a native
# document, and File > Exit ends the program. The document is read back by rastertool: two
# frames, the first of two layers; each stroke on its own layer of its own frame, the picture's
# layer untouched, the new layer transparent where nothing was drawn.
# Usage: layer_frame_session.sh PROGRAM LANGFOLDER RASTERTOOL (SHOTS=FOLDER keeps screenshots)
set -euo pipefail
prog=$(realpath "$1")
langdir=$(realpath "$2")
tool=$(realpath "$3")

tmp=$(mktemp -d /tmp/kvlayers.XXXXXX)
. "$(dirname "$0")/xvfb.sh"
command -v convert >/dev/null || { echo "SKIP: ImageMagick is not installed"; exit 0; }
start_xvfb 1280x800x24
unset KORVELLE_NONINTERACTIVE
prepare_app "$prog" "$langdir" '[Common]\r\nAllowMultiInst=1\r\n\r\n'

# A 48 x 32 magenta picture of 24 bits.
w=48
h=32
mkdir "$tmp/pics"
convert -size ${w}x$h xc:'#FF00FF' "PNG24:$tmp/pics/pic.png"
cd "$tmp/pics"
start_program "$tmp/pics/pic.png"
for a in actLayerAdd actFrameAdd actToolPen actFileSaveAs; do
  action_enabled "$a" || fail "$a is not enabled once the picture is open"
done
find_picture FF00FF $w $h
echo "picture on the screen at $bx,$by"

# The strokes: row r1 of the new layer of the first frame, row r2 of the second frame, both
# from column c1 to c2.
r1=9
r2=22
c1=5
c2=40

# The properties dialog of a new layer or frame, when it shows, takes its values with Enter.
accept_properties() {
  wait_other_window 5
  if [ -n "$win" ]; then
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    sleep 0.3
    xdotool key Return
    wait_no_other_window 10 || fail "Enter did not close the properties dialog"
  fi
}

menu l a  # Layer > Add Layer
accept_properties
menu t p  # Tool > Pen
drag_row $((bx + c1)) $((bx + c2)) $((by + r1))
wait_screen_colour $((bx + (c1 + c2) / 2)) $((by + r1)) 000000 || fail "the first stroke does not show"
shot layer

menu r a  # Frame > Add Frame
accept_properties
# The new frame shows: the stroke of the first frame is gone from the screen.
wait_screen_colour $((bx + (c1 + c2) / 2)) $((by + r1)) not 000000 || fail "the new frame does not show"
drag_row $((bx + c1)) $((bx + c2)) $((by + r2))
wait_screen_colour $((bx + (c1 + c2) / 2)) $((by + r2)) 000000 || fail "the second stroke does not show"
shot frame

# File > Save As: the name, then the type from the type list (next in the tab order).
menu f a
wait_other_window 20
[ -n "$win" ] || fail "no save dialog appeared"
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "anim.vsk"
xdotool key Tab
xdotool type --delay 50 "V"
shot dialog
xdotool key Return
out="$tmp/pics/anim.vsk"
for _ in $(seq 200); do [ -s "$out" ] && break; sleep 0.1; done
[ -s "$out" ] || { ls -la "$tmp/pics" >&2; fail "no anim.vsk was written"; }
wait_no_other_window 10 || fail "the save dialog stayed open"

# File > Exit: the document is saved, so nothing asks.
menu f x
for _ in $(seq 200); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$kpid" 2>/dev/null && fail "File > Exit did not end the program"
wait "$kpid" || fail "the program ended with an error"
kpid=

"$tool" vsk info "$out" >"$tmp/info.txt" || fail "rastertool cannot read the document"
cat "$tmp/info.txt"
grep -qx 'frames: 2' "$tmp/info.txt" || fail "the document has not two frames"
grep -q '^frame 0: .*, layers 2$' "$tmp/info.txt" || fail "the first frame has not two layers"
[ "$(grep -c "^  layer .*, $w x $h, 24 bits, visible 1," "$tmp/info.txt")" = "$(grep -c '^  layer' "$tmp/info.txt")" ] ||
  fail "a layer has another size, depth or visibility than the picture"

# row R C1 C2: the places of a stroke along row R, as pixels_of prints them.
row() { for c in $(seq "$2" "$3"); do echo "$c,$1"; done; }
row $r1 $c1 $c2 >"$tmp/stroke1.txt"
row $r2 $c1 $c2 >"$tmp/stroke2.txt"
: >"$tmp/none.txt"
# check WHAT BMP STROKE MAGENTA: the file's black pixels are the stroke's, and it has that many
# magenta pixels.
check() {
  pixels_of 000000 "$2" >"$tmp/black.txt"
  diff "$3" "$tmp/black.txt" >/dev/null || fail "$1: the black pixels are not the stroke's: $(head -c 300 "$tmp/black.txt")"
  [ "$(pixels_of FF00FF "$2" | wc -l)" = "$4" ] || fail "$1: not $4 magenta pixels"
}
"$tool" vsk layer "$out" 0 0 "$tmp/l00.bmp"
"$tool" vsk layer "$out" 0 1 "$tmp/l01.bmp"
"$tool" vsk layer "$out" 1 0 "$tmp/l10.bmp"
"$tool" vsk frame "$out" 0 "$tmp/f0.bmp"
"$tool" vsk frame "$out" 1 "$tmp/f1.bmp"
check "the picture's layer" "$tmp/l00.bmp" "$tmp/none.txt" $((w * h))
check "the added layer" "$tmp/l01.bmp" "$tmp/stroke1.txt" 0
check "the added frame" "$tmp/l10.bmp" "$tmp/stroke2.txt" 0
check "the first frame's composite" "$tmp/f0.bmp" "$tmp/stroke1.txt" $((w * h - c2 + c1 - 1))
check "the second frame's composite" "$tmp/f1.bmp" "$tmp/stroke2.txt" 0
echo "PASS"
