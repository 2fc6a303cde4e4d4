#!/usr/bin/env bash
# A session under a real X server: starts Xvfb on a free display, starts the program, waits
# for its main window by caption, hands a file over from a second start, quits from the File
# menu by keyboard, and checks what the config and work folders hold afterwards.
# Usage: x11_session.sh PROGRAM LANGFOLDER [SCREENSHOT.png [MENU-SCREENSHOT.png]]
set -euo pipefail
prog=$1
langdir=$2
shot=${3:-}
menushot=${4:-}

tmp=$(mktemp -d /tmp/kvx11XXXXXX)
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x800x24
export KORVELLE_NONINTERACTIVE=1
# The program in a folder of its own, one instance only.
prepare_app "$prog" "$langdir" '[Common]\r\nAllowMultiInst=0\r\n\r\n'
mkdir -p "$tmp/pics"
echo a >"$tmp/pics/a.png"

"$app/korvelle" >"$tmp/run.log" 2>&1 &
kpid=$!
wait_main_window
echo "main window $wid: $(xdotool getwindowname "$wid")"
ls "$app" | grep -q '^work_' || fail "no work folder while running"

# The second start hands its file over and ends.
sock=$(ls "$tmp/run"/*.sock 2>/dev/null | head -1)
for _ in $(seq 100); do [ -n "$sock" ] && break; sleep 0.1; sock=$(ls "$tmp/run"/*.sock 2>/dev/null | head -1); done
[ -n "$sock" ] || fail "the first instance does not listen"
(cd "$tmp/pics" && timeout 30 "$app/korvelle" a.png) || fail "the second start did not end well"
sleep 0.5
kill -0 "$kpid" 2>/dev/null || fail "the first instance ended"

if [ -n "$shot" ]; then
  import -window root "$shot"
fi

# File > Exit from the keyboard.
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
sleep 0.3
xdotool key --clearmodifiers alt+f
sleep 0.5
if [ -n "$menushot" ]; then
  import -window root "$menushot"
fi
xdotool key x
for _ in $(seq 200); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$kpid" 2>/dev/null; then fail "File > Exit did not end the program"; fi
wait "$kpid" || fail "the program ended with an error"
kpid=

ini="$app/config/setting.ini"
tr -d '\r' <"$ini" >"$tmp/setting.txt"
grep -qx "H1=$tmp/pics/a.png" "$tmp/setting.txt" || fail "the handed-over file is not among the recent files"
grep -qx "AllowMultiInst=0" "$tmp/setting.txt" || fail "another key was lost"
grep -qx "\[WinPlaceFormMain\]" "$tmp/setting.txt" || fail "no window placement"
grep -q "^State=" "$tmp/setting.txt" || fail "no bar layout"
[ -f "$app/config/default.pal" ] || fail "no default.pal"
if ls "$app" | grep -q '^work_'; then fail "the work folder was left behind"; fi
[ ! -e "$sock" ] || fail "the socket was left behind"
echo "PASS"
