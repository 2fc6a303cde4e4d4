#!/usr/bin/env bash
# A new picture under a real X server, as a first-time user makes one: Ctrl+N opens the New
# dialog, Enter takes its defaults, the pen draws a stroke, File > Save As writes a PNG, and the
# file has the dialog's default size (640 x 480), the stroke in the pen's black and the new
# layer's white elsewhere.
# Usage: new_image_session.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$1
langdir=$2

tmp=$(mktemp -d /tmp/kvnew.XXXXXX)
. "$(dirname "$0")/xvfb.sh"
command -v convert >/dev/null || { echo "SKIP: ImageMagick is not installed"; exit 0; }
start_xvfb 1280x800x24
unset KORVELLE_NONINTERACTIVE
prepare_app "$prog" "$langdir" '[Common]\r\nAllowMultiInst=1\r\n\r\n'
mkdir -p "$tmp/pics"
cd "$tmp/pics"
start_program

action_enabled actFileNew || fail "New is not enabled"
focus_main
xdotool key --clearmodifiers ctrl+n
wait_other_window 10
[ -n "$win" ] || fail "Ctrl+N opened no dialog"
xdotool windowfocus --sync "$win" 2>/dev/null || true
sleep 0.5
shot dialog
xdotool key Return
wait_no_other_window 10 || fail "Enter did not close the New dialog"
# The window is narrower than the picture: its white area is the whole height of the picture
# from its top-left corner on.
box=
for _ in $(seq 40); do
  import -window root "$tmp/shot.png"
  box=$(convert "$tmp/shot.png" -fill black +opaque "#FFFFFF" -define connected-components:verbose=true \
    -connected-components 4 null: 2>/dev/null | awk '$NF == "srgb(255,255,255)" {print $2}' | grep -E '^[0-9]+x480\+' |
    head -1 || true)
  [ -n "$box" ] && break
  sleep 0.5
done
[ -n "$box" ] || fail "no white picture 480 pixels high on the screen"
bx=${box#*+}; by=${bx#*+}; bx=${bx%%+*}
echo "picture on the screen at $bx,$by"

# The pen from the Tool menu, a drag along row 100 of the picture.
menu t p
y=$((by + 100))
x1=$((bx + 50)); x2=$((bx + 250))
drag_row "$x1" "$x2" "$y"
wait_screen_colour $(((x1 + x2) / 2)) "$y" 000000 || fail "the stroke does not show"
shot stroke

# File > Save As, the name typed with its extension.
menu f a
wait_other_window 10
[ -n "$win" ] || fail "no save dialog appeared"
xdotool windowfocus --sync "$win" 2>/dev/null || true
sleep 0.5
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$tmp/pics/new.png"
sleep 0.3
xdotool key Return
out="$tmp/pics/new.png"
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.1; done
[ -s "$out" ] || { ls -la "$tmp/pics" >&2; fail "no new.png was written"; }
sleep 0.5
size=$(identify -format '%wx%h' "$out")
echo "new.png: $size"
[ "$size" = "640x480" ] || fail "the PNG has the size $size, not the New dialog's 640 x 480"
for c in $(seq 52 4 248); do
  [ "$(pixel "$out" "$c" 100)" = "0,0,0" ] || fail "pixel $c,100 is not the stroke's black: $(pixel "$out" "$c" 100)"
done
[ "$(pixel "$out" 150 99)" = "255,255,255" ] || fail "the stroke is wider than the pen"
[ "$(pixel "$out" 0 0)" = "255,255,255" ] || fail "a pixel away from the stroke is not white"
[ "$(pixel "$out" 639 479)" = "255,255,255" ] || fail "a pixel away from the stroke is not white"
echo "PASS"
