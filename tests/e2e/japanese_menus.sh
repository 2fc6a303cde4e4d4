#!/usr/bin/env bash
# The Japanese menu bar under a real X server on the first start: the last menus, Capture and
# Help, open from their letters right below their captions inside the main window, not beyond
# its right edge where a menu bar too narrow for its captions puts them behind its overflow
# button.
# Usage: japanese_menus.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$1
langdir=$2

tmp=$(mktemp -d /tmp/kvjamenuXXXXXX)
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x800x24
export KORVELLE_NONINTERACTIVE=1
prepare_app "$prog" "$langdir" '[Common]\r\nAllowMultiInst=1\r\n\r\n'

cd "$tmp"
start_program /japanese
eval "$(xdotool getwindowgeometry --shell "$wid")"
right=$((X + WIDTH))
for letter in c h; do
  open_menu "$letter"
  shot "menu_$letter"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  echo "Alt+$letter: menu at $X,$Y; the main window ends at $right"
  [ "$X" -lt $((right - 20)) ] || fail "the menu of Alt+$letter opens at $X, beyond the main window's right edge $right"
  xdotool key Escape
  wait_no_other_window 5 || fail "the menu of Alt+$letter did not close"
done

kill "$kpid" 2>/dev/null || true
wait "$kpid" 2>/dev/null || true
kpid=
echo "PASS"
