#!/usr/bin/env bash
# Saving through the image save dialog under a real X server: the program opens a PNG, File >
# Save As shows the dialog, the type is chosen in its type list (TGA), the name's extension
# follows, the option "Compressed" is switched on from the keyboard, and the file written is a
# run-length TGA, as ImageMagick reads it.
# Usage: save_dialog.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$1
langdir=$2

tmp=$(mktemp -d /tmp/kvsavedlgXXXXXX)
. "$(dirname "$0")/xvfb.sh"
command -v convert >/dev/null || { echo "SKIP: ImageMagick is not installed"; exit 0; }
start_xvfb 1280x800x24
prepare_app "$prog" "$langdir" '[Common]\r\nAllowMultiInst=1\r\n\r\n'
mkdir -p "$tmp/pics"
convert -size 40x24 gradient:red-blue PNG24:"$tmp/pics/pic.png"

cd "$tmp/pics"
start_program "$tmp/pics/pic.png"

# File > Save As.
menu f a
wait_other_window 10
dlg=$win
[ -n "$dlg" ] || fail "no save dialog appeared"
xdotool windowfocus --sync "$dlg" 2>/dev/null || true
sleep 0.5

shot dialog
# The name, then the type from the type list (next in the tab order): the extension follows.
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "out.bmp"
sleep 0.2
xdotool key Tab
sleep 0.2
xdotool type --delay 50 "T"
sleep 0.5
shot type
# The TGA page's "Compressed" box, next after the type list, on.
xdotool key Tab
sleep 0.2
xdotool key space
sleep 0.3
shot options
xdotool key Return
sleep 0.5
shot after

out="$tmp/pics/out.tga"
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.1; done
[ -s "$out" ] || { ls -la "$tmp/pics" >&2; fail "no out.tga was written"; }
[ ! -e "$tmp/pics/out.bmp" ] || fail "the name kept the old extension"
compression=$(identify -format '%C' "$out")
size=$(identify -format '%wx%h' "$out")
echo "out.tga: $size, compression $compression"
[ "$compression" = "RLE" ] || fail "the TGA was not written run-length encoded ($compression)"
[ "$size" = "40x24" ] || fail "the TGA has the size $size"

echo "PASS"
