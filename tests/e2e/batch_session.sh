#!/usr/bin/env bash
# File > Batch Conversion under a real X server: three pictures of the input folder (kept in
# the settings) are selected with the keyboard, converted to PNG into the output folder, and
# another program reads the outputs with the inputs' sizes and colours; existing outputs are
# skipped by the dialog's policy, and Escape closes the dialog.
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
# The dialog starts in the file list: every file, then the Output page.
xdotool key --clearmodifiers ctrl+a
sleep 0.2
xdotool key --clearmodifiers ctrl+Tab
sleep 0.3
# From the folder past its two buttons to the output type; P is the first type beginning with
# it (PNG).
xdotool key Tab Tab Tab
sleep 0.2
xdotool key p
sleep 0.2
shot output_page
# Past the policy to Convert.
xdotool key Tab Tab space
for f in a b c; do
  for _ in $(seq 100); do [ -s "$tmp/out/$f.png" ] && break; sleep 0.1; done
  [ -s "$tmp/out/$f.png" ] || { ls -la "$tmp/out" >&2; fail "$f.png was not written"; }
done
# The run ends with one flush of the files to the disk.
sleep 3
shot converted
[ "$(identify -format '%wx%h' "$tmp/out/a.png")" = "12x8" ] || fail "a.png has the wrong size"
[ "$(identify -format '%wx%h' "$tmp/out/b.png")" = "7x5" ] || fail "b.png has the wrong size"
[ "$(identify -format '%wx%h' "$tmp/out/c.png")" = "9x9" ] || fail "c.png has the wrong size"
[ "$(pixel "$tmp/out/a.png" 3 3)" = "255,0,0" ] || fail "a.png is not red: $(pixel "$tmp/out/a.png" 3 3)"
[ "$(pixel "$tmp/out/b.png" 3 3)" = "0,255,0" ] || fail "b.png is not green: $(pixel "$tmp/out/b.png" 3 3)"
[ "$(pixel "$tmp/out/c.png" 3 3)" = "0,0,255" ] || fail "c.png is not blue: $(pixel "$tmp/out/c.png" 3 3)"

# Again with the policy "skip": the outputs that exist stay as they are, the missing one is
# written again.
before=$(md5sum "$tmp/out/a.png")
rm "$tmp/out/c.png"
# Convert keeps the focus after the run: back to the policy, "skip", Convert.
xdotool key shift+Tab
sleep 0.2
xdotool key Down
sleep 0.2
shot skip_policy
xdotool key Tab space
sleep 3
[ -s "$tmp/out/c.png" ] || fail "the second run did not write the missing c.png"
[ "$(md5sum "$tmp/out/a.png")" = "$before" ] || fail "a.png was overwritten although the policy skips"
still_running
xdotool key Escape
wait_no_other_window 10 || fail "Escape did not close the dialog"
still_running
echo "PASS"
