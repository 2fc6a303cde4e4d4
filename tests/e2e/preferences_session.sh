#!/usr/bin/env bash
# File > Preferences under a real X server: the key page's first command is bound to the middle
# mouse button from the keyboard, OK; the binding is in setting.ini after File > Exit and still
# there after a new start, and a second opening closed with Esc changes nothing in setting.ini.
# Usage: preferences_session.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$1
langdir=$2

tmp=$(mktemp -d /tmp/kvprefsXXXXXX)
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x800x24

prepare_app "$prog" "$langdir" '[Common]\r\nAllowMultiInst=1\r\n\r\n'
start_program

# open_preferences waits for the dialog after File > Preferences and sets dlg.
open_preferences() {
  dlg=
  for _ in 1 2 3; do
    menu f f
    for _ in $(seq 50); do
      dlg=$(xdotool search --all --onlyvisible --pid "$kpid" --name '^Preferences$' 2>/dev/null | head -1 || true)
      [ -n "$dlg" ] && return 0
      sleep 0.1
    done
  done
  fail "File > Preferences showed no dialog"
}
wait_dialog_closed() { wait_window_gone "$dlg" 5 || fail "the preferences dialog did not close"; }
exit_program() {
  menu f x
  for _ in $(seq 100); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$kpid" 2>/dev/null && fail "File > Exit did not end the program"
  wait "$kpid" 2>/dev/null || true
  kpid=
}

open_preferences
xdotool windowfocus --sync "$dlg" 2>/dev/null || true
sleep 0.5
# The key list has the keyboard on its first command; Tab reaches the kind list, where Home
# and two steps down choose the middle mouse button; Return is the dialog's OK.
xdotool key --clearmodifiers Tab
sleep 0.2
xdotool key Home
sleep 0.2
xdotool key Down Down
sleep 0.3
shot chosen
xdotool key Return
wait_dialog_closed
exit_program
# One command is on the middle button (0x10001); a new start reads it and writes it back.
[ "$(grep -c $'^Key[0-9]*=65537\r*$' "$app/config/setting.ini")" = 1 ] || fail "no command is bound to the middle button"
key=$(grep $'^Key[0-9]*=65537' "$app/config/setting.ini" | tr -d '\r')

start_program

# Esc closes the dialog without a change.
cp "$app/config/setting.ini" "$tmp/before.ini"
open_preferences
xdotool windowfocus --sync "$dlg" 2>/dev/null || true
sleep 0.3
xdotool key Escape
wait_dialog_closed
exit_program
grep -qx "$key" <(tr -d '\r' <"$app/config/setting.ini") || fail "$key did not hold across the restart"
# The bar layout and window place are written at every exit; the rest must be as it was.
grep -v '^State=\|^Left=\|^Top=\|^Width=\|^Height=\|^Flags=\|^ShowCmd=' "$tmp/before.ini" >"$tmp/a"
grep -v '^State=\|^Left=\|^Top=\|^Width=\|^Height=\|^Flags=\|^ShowCmd=' "$app/config/setting.ini" >"$tmp/b"
cmp -s "$tmp/a" "$tmp/b" || { diff "$tmp/a" "$tmp/b" >&2 || true; fail "Esc in the preferences changed setting.ini"; }
echo "PASS"
