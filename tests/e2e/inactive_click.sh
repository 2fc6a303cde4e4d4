#!/usr/bin/env bash
# The first click into the image while another program is the active X window: the pen draws
# at that click, not only at the next one.
# Usage: inactive_click.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$1
langdir=$2

tmp=$(mktemp -d /tmp/kvclick.XXXXXX)
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x800x24
unset KORVELLE_NONINTERACTIVE
prepare_app "$prog" "$langdir" '[Common]\r\nAllowMultiInst=1\r\n\r\n'
pic="$tmp/pic.png"
convert -size 40x30 xc:'#FF00FF' "PNG24:$pic"

start_program "$pic"
action_enabled actToolPen || fail "the pen is not in the build"
menu t p
find_picture FF00FF 40 30

# Another program takes the keyboard focus: the program's window is no longer the active one.
xmessage -geometry 200x60+900+600 "another program" &
other=$!
xm=
for _ in $(seq 100); do
  xm=$(xdotool search --onlyvisible --class xmessage 2>/dev/null | head -1 || true)
  [ -n "$xm" ] && break
  sleep 0.1
done
[ -n "$xm" ] || fail "the other program shows no window"
xdotool windowfocus --sync "$xm" 2>/dev/null || true
sleep 0.5
[ "$(xdotool getwindowfocus)" != "$wid" ] || fail "the program's window kept the focus"

# One click into the picture draws a point at once.
x=$((bx + 10)); y=$((by + 10))
xdotool mousemove "$x" "$y"
sleep 0.3
xdotool click 1
wait_screen_colour "$x" "$y" 000000 || fail "the first click into the image drew nothing"
kill "$other" 2>/dev/null || true
wait "$other" 2>/dev/null || true
echo "PASS"
