#!/usr/bin/env bash
# The fill dialog's own controls under a real X server with real input events, on a 64 x 32
# palette picture (entry i is red i and blue 255 - i) named on the command line. Each Edit > Fill
# ends with Enter and Ctrl+S, and the saved file and the picture on the screen are compared with
# the pixels computed here:
# 1. A 9 x 9 pattern file (the first of the remembered pattern files) placed at random with the
#    snap on: the pattern preview box shows the pattern, the snap pop-up's bottom right place is
#    clicked, and every copy lies at a cell's bottom right corner (cells of 32 x 32).
# 2. The same pattern in nine slices: the border editor pop-up shows it four times as large and
#    its left border is dragged one pattern pixel to the right with the mouse, where its handle
#    then shows; the fill keeps the four pattern columns left of it whole.
# 3. A gradient between two entries picked with the palette buttons from the palette dialog's
#    grid, left to right by its type button: each column takes the entry nearest to its blend.
# Usage: fill_dialog_session.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$(realpath "$1")
langdir=$(realpath "$2")

tmp=$(mktemp -d /tmp/kvfilldlg.XXXXXX)
. "$(dirname "$0")/xvfb.sh"
command -v convert >/dev/null || { echo "SKIP: ImageMagick is not installed"; exit 0; }
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 0; }
start_xvfb 1280x800x24
unset KORVELLE_NONINTERACTIVE
mkdir -p "$tmp/pics"
pic="$tmp/pics/pic.png"
pattern="$tmp/pics/pattern.png"
prepare_app "$prog" "$langdir" "[Common]\r\nAllowMultiInst=1\r\n\r\n[Prop]\r\n9slicingBordersZoom=4\r\n\r\n[FillImage]\r\nFile0=$pattern\r\n\r\n"

# The picture (entry 60 all over) and the pattern: columns 0 .. 3 entry 0's colour, 4 and 5
# entry 128's, 6 .. 8 entry 250's.
python3 - "$pic" "$pattern" <<'PY'
import struct, sys, zlib
def png(path, w, h, colour_type, rows, plte=b''):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    raw = b''.join(b'\0' + bytes(r) for r in rows)
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, colour_type, 0, 0, 0))
    if plte:
        out += chunk(b'PLTE', plte)
    out += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    open(path, 'wb').write(out)
plte = b''.join(bytes((i, 0, 255 - i)) for i in range(256))
png(sys.argv[1], 64, 32, 3, [[60] * 64 for _ in range(32)], plte)
col = [0] * 4 + [128] * 2 + [250] * 3
png(sys.argv[2], 9, 9, 2, [sum(([c, 0, 255 - c] for c in col), []) for _ in range(9)])
PY

# The pattern's three columns, in the dialog's preview box, the file and the border editor.
blue=0000FF
purple=80007F
red=FA0005

# The expected files. Random with the snap at the bottom right of 32 x 32 cells: one copy (a
# tenth of the two cells, at least one) at (23, 23) or (55, 23). Nine slices with the left border
# at 4: columns 0 .. 3 blue, 61 .. 63 red, the rest purple. The gradient from entry 200 to 40, left
# to right: column k blends by k / 63 (rounded half to even), and the nearest entry is taken (the
# smallest squared distance, the first of equal ones).
python3 - "$tmp" <<'PY'
import sys
folder = sys.argv[1]
w, h = 64, 32
pal = [(i, 0, 255 - i) for i in range(256)]
col = [pal[0]] * 4 + [pal[128]] * 2 + [pal[250]] * 3
def write(name, rows):
    open(folder + '/' + name, 'wb').write(b''.join(bytes(c) for row in rows for c in row))
def snapped(places):
    rows = [[pal[60]] * w for _ in range(h)]
    for px, py in places:
        for y in range(9):
            for x in range(9):
                rows[py + y][px + x] = col[x]
    return rows
write('random1.rgb', snapped([(23, 23)]))
write('random2.rgb', snapped([(55, 23)]))
write('slices.rgb', [[pal[0]] * 4 + [pal[128]] * 57 + [pal[250]] * 3 for _ in range(h)])
def nearest(c):
    return min(pal, key=lambda p: (sum((a - b) ** 2 for a, b in zip(c, p)), p[0]))
c1, c2 = pal[200], pal[40]
line = [nearest(tuple(round((b - a) * (k / (w - 1))) + a for a, b in zip(c1, c2))) for k in range(w)]
write('gradient.rgb', [line] * h)
PY

# saved_as NAME: the saved picture holds the pixels of $tmp/NAME.rgb.
saved_as() {
  convert "$pic" -depth 8 "rgb:$tmp/saved.rgb"
  cmp -s "$tmp/saved.rgb" "$tmp/$1.rgb"
}

# open_fill opens Edit > Fill, sets dialog to it and gives it the keyboard (its contents list).
open_fill() {
  menu e f
  wait_other_window 5
  [ -n "$win" ] || fail "Edit > Fill opened no dialog"
  dialog=$win
  focus_dialog
}
focus_dialog() {
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 8))
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  sleep 0.3
}

# wait_area RRGGBB ID W H waits for an area of that colour and size in the window and sets ax and
# ay to its top left corner.
wait_area() {
  local a
  for _ in $(seq 20); do
    a=$(find_areas "$1" "$2" | awk -v w="$3" -v h="$4" '$3 == w && $4 == h {print $1, $2; exit}')
    if [ -n "$a" ]; then
      read -r ax ay <<<"$a"
      return 0
    fi
    sleep 0.3
  done
  return 1
}

# ok_and_save closes the dialog by its default button (Return) and saves the picture with Ctrl+S.
ok_and_save() {
  focus_dialog
  xdotool key --clearmodifiers Return
  wait_window_gone "$dialog" 10 || fail "Return did not close the fill dialog"
  focus_main
  save_by_key "$pic"
}

start_program "$pic"
action_enabled actFileSave || fail "Save is not enabled: the file did not open"
focus_main
find_picture 3C00C3 64 32
echo "picture on the screen at $bx,$by"

# 1. The contents (which has the keyboard): the pattern file, the first of the list. Two places
# on, the arrangement: Random; then past the amount and the clipping, Snap, which starts at the
# centre; past the snap's text, the button of its pop-up.
open_fill
xdotool key --clearmodifiers Down
wait_area $blue "$dialog" 4 9 || fail "the pattern preview box does not show the pattern"
px=$ax py=$ay
wait_area $purple "$dialog" 2 9 && [ "$ax $ay" = "$((px + 4)) $py" ] || fail "the pattern preview box lacks its middle"
wait_area $red "$dialog" 3 9 && [ "$ax $ay" = "$((px + 6)) $py" ] || fail "the pattern preview box lacks its right"
echo "pattern preview at $px,$py"
shot fill_pattern
xdotool key --clearmodifiers Tab Tab Down Down
sleep 0.3
xdotool key --clearmodifiers Tab Tab Tab space
sleep 0.3
xdotool key --clearmodifiers Tab Tab space
wait_new_window 5 "$dialog"
[ -n "$win" ] || fail "the snap button opened no pop-up"
snap=$win
# Its nine places: a dot each, in reading order; the last is the bottom right.
dots=$(find_areas 000000 "$snap" | awk '$3 == 4 && $4 == 4' | sort -n -k2,2 -k1,1)
[ "$(echo "$dots" | wc -l)" = 9 ] || fail "the snap pop-up does not show nine places: $dots"
shot fill_snap
read -r dx dy _ <<<"$(echo "$dots" | tail -1)"
xdotool mousemove $((dx + 2)) $((dy + 2)) click 1
wait_window_gone "$snap" 5 || fail "the snap pop-up stayed after a place was chosen"
ok_and_save
if saved_as random1; then
  echo "snapped copy at 23,23"
elif saved_as random2; then
  echo "snapped copy at 55,23"
else
  fail "the random fill did not place one copy at a cell's bottom right corner"
fi
screen_shows "$pic" "$bx" "$by" || fail "the screen does not show the random fill as saved"

# 2. Two places on, the arrangement: 9-slicing; past the four border values, Edit opens the
# border editor with the pattern four times as large: the left border line lies at 3 pattern
# pixels, over 4 screen pixels of blue beside the 8 its handle leaves.
open_fill
xdotool key --clearmodifiers Tab Tab Down
sleep 0.3
xdotool key --clearmodifiers Tab Tab Tab Tab Tab space
wait_new_window 5 "$dialog"
[ -n "$win" ] || fail "Edit opened no border editor"
borders=$win
wait_area $blue "$borders" 10 10 || fail "the border editor does not show the pattern at 4 times its size"
ox=$ax oy=$ay
shot fill_borders_before
# The left edge's handle, between its two corners, dragged one pattern pixel (4 screen pixels) on.
xdotool mousemove $((ox + 12)) $((oy + 18)) mousedown 1
for x in 13 14 15 16; do
  sleep 0.05
  xdotool mousemove $((ox + x)) $((oy + 18))
done
xdotool mouseup 1
wait_area $blue "$borders" 14 10 && [ "$ax $ay" = "$ox $oy" ] || fail "the left border's handle did not follow the drag"
shot fill_borders_after
# Escape closes the editor; the focus goes on from its button, so that Return is the dialog's.
xdotool key --clearmodifiers Escape
wait_window_gone "$borders" 5 || fail "Escape did not close the border editor"
focus_dialog
xdotool key --clearmodifiers Tab
ok_and_save
saved_as slices || fail "the nine slices do not keep the four columns left of the dragged border"
screen_shows "$pic" "$bx" "$by" || fail "the screen does not show the nine slices as saved"

# 3. Two places down the contents: the gradient. Its colours from the palette dialog (the palette
# buttons show red, green, blue and yellow), its type: the third button, left to right (the
# six buttons' frames in a row).
open_fill
xdotool key --clearmodifiers Down Down
pick_entry() {
  local which=$1 colour=$2
  wait_area FF0000 "$dialog" 6 6 || fail "no palette button"
  local pals
  pals=$(find_areas FF0000 "$dialog" | awk '$3 == 6 && $4 == 6' | sort -n -k2,2)
  read -r qx qy _ <<<"$(echo "$pals" | sed -n "${which}p")"
  [ -n "$qx" ] || fail "palette button $which is not there"
  xdotool mousemove $((qx + 3)) $((qy + 3)) click 1
  wait_new_window 5 "$dialog"
  [ -n "$win" ] || fail "palette button $which opened no palette dialog"
  local palette=$win
  wait_area "$colour" "$palette" 11 11 || fail "the palette dialog does not show the entry of #$colour"
  xdotool mousemove $((ax + 5)) $((ay + 5)) click 1
  sleep 0.3
  xdotool key --clearmodifiers Return
  wait_window_gone "$palette" 5 || fail "Return did not close the palette dialog"
  # The colour button shows the entry.
  find_areas "$colour" "$dialog" | awk '$3 >= 16 && $4 >= 12' | grep -q . || fail "colour $which does not show #$colour"
}
pick_entry 1 C80037
pick_entry 2 2800D7
frames=$(find_areas 808080 "$dialog" | awk '$3 == 20 && $4 == 20' | sort -n -k1,1)
[ "$(echo "$frames" | wc -l)" = 6 ] || fail "the dialog does not show six gradient type buttons: $frames"
shot fill_gradient
read -r tx ty _ <<<"$(echo "$frames" | sed -n 3p)"
xdotool mousemove $((tx + 10)) $((ty + 10)) click 1
sleep 0.3
ok_and_save
saved_as gradient || fail "the saved gradient is not the blend of the picked entries from left to right"
screen_shows "$pic" "$bx" "$by" || fail "the screen does not show the gradient as saved"
shot fill_done

exit_discarding
echo "PASS"
