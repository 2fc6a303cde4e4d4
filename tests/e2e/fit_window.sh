#!/usr/bin/env bash
# The image window's size under a real X server: a 24 x 16 picture opened from the command line
# is zoomed with real keys by Zoom In and Resize Window up to 1000 % and back down by Zoom Out
# and Resize Window; at every step the screenshot must show the whole picture at that zoom with
# the window's frame tight around it (the main area's background right below it, and right
# beside it once the picture is wider than the window's title). Plain Zoom In leaves the window
# as it is, and Fit to Image then fits it again.
# Usage: fit_window.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$1
langdir=$2

tmp=$(mktemp -d /tmp/kvfitXXXXXX)
E2E_LIMIT=${E2E_LIMIT:-150}
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x800x24
export KORVELLE_NONINTERACTIVE=1

# Zoom In (command 10) on F9 (virtual key 0x78), Zoom In and Resize Window (12) on F10 (0x79),
# Zoom Out and Resize Window (13) on F6 (0x75), Fit to Image (108) on F7 (0x76).
prepare_app "$prog" "$langdir" \
  '[Common]\r\nAllowMultiInst=1\r\nAutoZoom=0\r\nFit=0\r\n\r\n[Keys]\r\nKey10=120\r\nKey12=121\r\nKey13=117\r\nKey108=118\r\n\r\n'

# A 24-bit picture with a one-pixel frame of its own colour, so that a cut picture shows.
convert -size 22x14 xc:'#3366cc' -bordercolor '#cc3366' -border 1 -type TrueColor "PNG24:$tmp/pic.png"

start_program "$tmp/pic.png"
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
sleep 0.3

# check ZOOM TIGHT_RIGHT: waits (up to ten seconds) until the screenshot shows the whole picture
# at ZOOM percent with the main area's background within 6 pixels below it and, when
# TIGHT_RIGHT is 1, within 6 pixels right of it; with TIGHT_RIGHT "cut", until the picture is
# no longer shown whole.
check() {
  local out=
  for _ in $(seq 20); do
    still_running
    import -window root "$tmp/shot.png"
    convert "$tmp/shot.png" -depth 8 "$tmp/shot.ppm"
    if out=$(python3 - "$tmp/shot.ppm" "$1" "$2" <<'PY'
import sys

from screenshot import read_p6

sw, sh, px = read_p6(sys.argv[1])
z = int(sys.argv[2]) // 100
mode = sys.argv[3]
W, H = 24 * z, 16 * z
FRAME, INSIDE = (0xcc, 0x33, 0x66), (0x33, 0x66, 0xcc)

def at(x, y):
    if x < 0 or y < 0 or x >= sw or y >= sh:
        return None
    i = (y * sw + x) * 3
    return tuple(px[i:i + 3])

def whole_at(x, y):
    # The frame ring is z pixels thick, the inside one colour, and nothing of the frame
    # colour goes on beyond the picture.
    for k in range(0, W, max(1, z // 2)):
        for d in range(z):
            if at(x + k, y + d) != FRAME or at(x + k, y + H - 1 - d) != FRAME:
                return False
    for k in range(0, H, max(1, z // 2)):
        for d in range(z):
            if at(x + d, y + k) != FRAME or at(x + W - 1 - d, y + k) != FRAME:
                return False
    for (ix, iy) in ((x + z, y + z), (x + W - z - 1, y + H - z - 1), (x + W // 2, y + H // 2)):
        if at(ix, iy) != INSIDE:
            return False
    return at(x + W, y + H // 2) != FRAME and at(x + W // 2, y + H) != FRAME

origin = None
needle = bytes(FRAME)
for y in range(sh - H + 1):
    row = px[y * sw * 3:(y + 1) * sw * 3]
    i = row.find(needle)
    while i >= 0 and not origin:
        x = i // 3
        if i % 3 == 0 and x <= sw - W and at(x - 1, y) != FRAME and at(x, y - 1) != FRAME and whole_at(x, y):
            origin = (x, y)
        i = row.find(needle, i + 1)
    if origin:
        break
if mode == 'cut':
    if origin:
        print("the picture is still shown whole at %d %%" % (z * 100))
        sys.exit(1)
    sys.exit(0)
if not origin:
    print("the picture is not shown whole at %d %%" % (z * 100))
    sys.exit(1)
ox, oy = origin
# The main area's background: the screen's commonest colour below the menu and tool bars.
counts = {}
for y in range(60, sh, 7):
    for x in range(0, sw, 7):
        c = at(x, y)
        counts[c] = counts.get(c, 0) + 1
area = max(counts, key=counts.get) if counts else None
# Xvfb's root window is black where the main window does not reach.
del counts[area]
if area == (0, 0, 0):
    area = max(counts, key=counts.get)
bad = []
if not any(at(ox + W // 2, oy + H + d) == area for d in range(7)):
    bad.append("below the picture at %d %%: %s" % (z * 100, [at(ox + W // 2, oy + H + d) for d in range(7)]))
if mode == '1' and not any(at(ox + W + d, oy + H // 2) == area for d in range(7)):
    bad.append("right of the picture at %d %%: %s" % (z * 100, [at(ox + W + d, oy + H // 2) for d in range(7)]))
print("picture at %d,%d at %d %%; %s" % (ox, oy, z * 100, "; ".join(bad) if bad else "the window fits it"))
sys.exit(1 if bad else 0)
PY
    ); then
      echo "$out"
      return 0
    fi
    sleep 0.5
  done
  fail "$out"
}

key() {
  xdotool key --clearmodifiers "$1"
  sleep 0.3
}

check 100 0
# 200 % to 1000 %: the window is as wide as its title (about 210 pixels) or the picture,
# whichever is wider, so at 1000 % the width fits too.
for z in 200 300 400 500 600 700 800 900 1000; do
  key F10
  if [ "$z" -ge 1000 ]; then check "$z" 1; else check "$z" 0; fi
done
# Plain Zoom In keeps the window's size: at 1500 % the picture is cut; Fit to Image fits it.
key F9
check 1500 cut
key F7
check 1500 1
# Zoom Out and Resize Window makes the window smaller again.
for z in 1000 900 800; do
  key F6
  if [ "$z" -ge 1000 ]; then check "$z" 1; else check "$z" 0; fi
done

kill "$kpid" 2>/dev/null || true
wait "$kpid" 2>/dev/null || true
kpid=
echo "PASS"
