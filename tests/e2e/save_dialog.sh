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
xpid=
kpid=
cleanup() {
  [ -n "$kpid" ] && kill "$kpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT
shot() { [ -n "${SHOTS:-}" ] && import -window root "$SHOTS/$1.png" || true; }
fail() { echo "FAIL: $*" >&2; [ -f "$tmp/first.log" ] && tail -20 "$tmp/first.log" >&2; exit 1; }
command -v convert >/dev/null || { echo "SKIP: ImageMagick is not installed"; exit 0; }

. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x800x24
export QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -m 700 "$tmp/run"
export XDG_RUNTIME_DIR="$tmp/run"

app="$tmp/app"
mkdir -p "$app/config" "$tmp/pics"
cp "$prog" "$app/korvelle"
cp -r "$langdir" "$app/lang"
printf '[Common]\r\nAllowMultiInst=1\r\n\r\n' >"$app/config/setting.ini"
convert -size 40x24 gradient:red-blue PNG24:"$tmp/pics/pic.png"

(cd "$tmp/pics" && exec "$app/korvelle" "$tmp/pics/pic.png") >"$tmp/first.log" 2>&1 &
kpid=$!
wid=
for _ in $(seq 300); do
  wid=$(xdotool search --name '^Korvelle Portable ver\.' 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || fail "no main window appeared"
sleep 1
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
sleep 0.3

# File > Save As.
xdotool key --clearmodifiers alt+f
sleep 0.5
xdotool key a
dlg=
for _ in $(seq 100); do
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    [ "$w" = "$wid" ] && continue
    if [ "$(xdotool getwindowpid "$w" 2>/dev/null || true)" = "$kpid" ]; then dlg=$w; fi
  done
  [ -n "$dlg" ] && break
  sleep 0.1
done
[ -n "$dlg" ] || fail "no save dialog appeared"
xdotool windowactivate --sync "$dlg" 2>/dev/null || xdotool windowfocus --sync "$dlg" || true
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
