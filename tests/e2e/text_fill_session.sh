#!/usr/bin/env bash
# The Text tool and Edit > Fill under a real X server with real input events: the program opens
# a PNG named on its command line, the Text tool (chosen from the Tool menu by its key) is
# clicked onto the picture, "Hi" and Enter are typed into its font window, Ctrl+S saves and the
# text's pixels are in the file; then Select All, Edit > Fill and Enter fill the whole picture
# with the current colours, which Ctrl+S writes too.
# Usage: text_fill_session.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$1
langdir=$2

tmp=$(mktemp -d /tmp/kvtext.XXXXXX)
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x800x24
unset KORVELLE_NONINTERACTIVE
prepare_app "$prog" "$langdir" '[Common]\r\nAllowMultiInst=1\r\n\r\n[Font]\r\nName=DejaVu Sans\r\nHeight=20\r\n\r\n'
mkdir -p "$tmp/pics"
pic="$tmp/pics/pic.png"
convert -size 60x40 xc:'#FF00FF' "PNG24:$pic"

start_program "$pic"
action_enabled actFileSave || fail "Save is not enabled: the file did not open"
focus_main
find_picture FF00FF 60 40
echo "picture on the screen at $bx,$by"

# The Text tool, a click near the picture's top left corner: the font window opens.
menu t x
xdotool mousemove $((bx + 4)) $((by + 4)) click 1
wait_other_window 5
[ -n "$win" ] || fail "the click of the Text tool opened no font window"
fwin=$win
# Without a window manager the keys go to the window under the pointer: its text box, on the
# left of the window below its top edge.
eval "$(xdotool getwindowgeometry --shell "$fwin")"
xdotool mousemove $((X + 60)) $((Y + 60))
xdotool windowfocus --sync "$fwin" 2>/dev/null || true
sleep 0.3
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 60 "Hi"
xdotool key --clearmodifiers Return
sleep 0.5
focus_main
save_by_key "$pic"
magenta=$(pixels_of FF00FF "$pic" | wc -l)
[ "$magenta" -lt 2400 ] || fail "the text's pixels are not in the file"
[ "$(pixel "$pic" 59 39)" = "255,0,255" ] || fail "a pixel far from the text changed"
wait_no_other_window 5 || fail "the font window stayed after the text was saved"
echo "text saved: $((2400 - magenta)) pixels"

# Select All, Edit > Fill, Enter: every pixel takes the current colours' pattern.
menu e a
menu e f
wait_other_window 5
[ -n "$win" ] || fail "Edit > Fill opened no dialog"
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + 10))
xdotool windowfocus --sync "$win" 2>/dev/null || true
sleep 0.3
xdotool key --clearmodifiers Return
wait_no_other_window 5 || fail "Enter did not close the fill dialog"
focus_main
save_by_key "$pic"
[ "$(pixels_of FF00FF "$pic" | wc -l)" = "0" ] || fail "Edit > Fill left pixels of the picture"
echo "PASS"
