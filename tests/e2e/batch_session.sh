#!/usr/bin/env bash
# File > Batch Conversion under a real X server: three pictures of the input folder (kept in
# the settings) are selected with the keyboard, converted to PNG into the output folder, and
# another program reads the outputs with the inputs' sizes and colours; an existing output is
# skipped by the dialog's policy, and Close ends the dialog.
# Usage: batch_session.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$1
langdir=$2

tmp=$(mktemp -d /tmp/kvbatch.XXXXXX)
. "$(dirname "$0")/xvfb.sh"
command -v convert >/dev/null || { echo "SKIP: ImageMagick is not installed"; exit 0; }
mkdir -p "$tmp/in" "$tmp/out"
convert -size 12x8 xc:'#FF0000' "$tmp/in/a.bmp"
convert -size 7x5 xc:'#00FF00' "$tmp/in/b.gif"
convert -size 9x9 xc:'#0000FF' -type TrueColor "$tmp/in/c.tga"
start_xvfb 1280x800x24
unset KORVELLE_NONINTERACTIVE
prepare_app "$prog" "$langdir" "[Common]\r\nAllowMultiInst=1\r\nBatchInp=$tmp/in\r\nBatchOut=$tmp/out\r\n\r\n"
cd "$tmp"
start_program

action_enabled actFileBatch || fail "Batch Conversion is not enabled"
menu f b
wait_other_window 10
[ -n "$win" ] || fail "File > Batch Conversion opened no dialog"
xdotool windowfocus --sync "$win" 2>/dev/null || true
sleep 0.5
# The file list by its label's key, every file, then the Output page.
xdotool key --clearmodifiers alt+f
sleep 0.2
xdotool key --clearmodifiers ctrl+a
sleep 0.2
xdotool key --clearmodifiers ctrl+Tab
sleep 0.3
# The output type by its label's key; P is the first type beginning with it (PNG).
xdotool key --clearmodifiers alt+t
sleep 0.2
xdotool key p
sleep 0.2
shot output_page
xdotool key --clearmodifiers alt+n
for f in a b c; do
  for _ in $(seq 100); do [ -s "$tmp/out/$f.png" ] && break; sleep 0.1; done
  [ -s "$tmp/out/$f.png" ] || { ls -la "$tmp/out" >&2; fail "$f.png was not written"; }
done
sleep 0.5
shot converted
[ "$(identify -format '%wx%h' "$tmp/out/a.png")" = "12x8" ] || fail "a.png has the wrong size"
[ "$(identify -format '%wx%h' "$tmp/out/b.png")" = "7x5" ] || fail "b.png has the wrong size"
[ "$(identify -format '%wx%h' "$tmp/out/c.png")" = "9x9" ] || fail "c.png has the wrong size"
[ "$(pixel "$tmp/out/a.png" 3 3)" = "255,0,0" ] || fail "a.png is not red: $(pixel "$tmp/out/a.png" 3 3)"
[ "$(pixel "$tmp/out/b.png" 3 3)" = "0,255,0" ] || fail "b.png is not green: $(pixel "$tmp/out/b.png" 3 3)"
[ "$(pixel "$tmp/out/c.png" 3 3)" = "0,0,255" ] || fail "c.png is not blue: $(pixel "$tmp/out/c.png" 3 3)"

# Again with the policy "skip": the outputs now exist and stay as they are.
before=$(md5sum "$tmp/out/a.png")
xdotool key --clearmodifiers alt+w
sleep 0.2
xdotool key Down
sleep 0.2
xdotool key --clearmodifiers alt+n
sleep 2
[ "$(md5sum "$tmp/out/a.png")" = "$before" ] || fail "a.png was overwritten although the policy skips"
still_running
xdotool key --clearmodifiers alt+c
wait_no_other_window 10 || fail "Close did not end the dialog"
still_running
echo "PASS"
